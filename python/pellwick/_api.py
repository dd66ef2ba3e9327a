"""The functions of the package, over the native library's C interface."""

import ctypes
import operator
from typing import NamedTuple, Optional, Tuple

import numpy as np

from . import _library as L

_lib = L.load()

# dtype -> (sample type, the dtype the samples are passed as)
_PASSED = {
    np.dtype(np.uint8): (L.U8, np.uint8),
    np.dtype(np.uint16): (L.U16, np.uint16),
    np.dtype(np.int16): (L.I16, np.int16),
    np.dtype(np.uint32): (L.U32, np.uint32),
    np.dtype(np.int32): (L.I32, np.int32),
    np.dtype(np.float32): (L.F32, np.float32),
    np.dtype(np.float64): (L.F64, np.float64),
    # Widened without loss; the rules are the same.
    np.dtype(np.int8): (L.I16, np.int16),
    np.dtype(np.float16): (L.F32, np.float32),
}
_WIDE = (np.dtype(np.int64), np.dtype(np.uint64))  # by the values they hold: _passed_as
_C_INT = 2**31


class Choice(NamedTuple):
    """The chosen level of a matrix: its score, and whether it scores above zero."""

    level: int
    score: float
    found: bool


def _check(status):
    if status != 0:
        message = _lib.pellwick_strerror(status).decode()
        if status == -7:
            raise MemoryError(message)
        raise ValueError(message)


def _c_int(value, name):
    """An integer argument as it crosses ctypes, which would wrap it past a C int."""
    if isinstance(value, bool):
        raise TypeError(f"{name} is {value}, not an integer")
    try:
        v = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} is {value!r}, not an integer") from None
    if not -_C_INT <= v < _C_INT:
        raise ValueError(f"{name} {v} does not fit the library's 32-bit int")
    return v


def _unmasked(a):
    """An array and its masked-out elements: None unless it is a NumPy masked array
    with a mask (np.ma.nomask is none)."""
    if isinstance(a, np.ma.MaskedArray):
        outside = np.ma.getmask(a)
        return np.ma.getdata(a), (None if outside is np.ma.nomask else outside)
    return np.asarray(a), None


def _refuse_kind(image, what):
    if image.dtype == np.bool_:
        raise TypeError(f"{what} is boolean, already two levels: threshold the image it came from")
    if image.dtype.kind == "c":
        raise TypeError(f"{what} is complex: take np.abs() or a part of it first")
    if image.dtype not in _PASSED and image.dtype not in _WIDE:
        raise TypeError(f"{what} has dtype {image.dtype}; images of unsigned or signed integers "
                        f"or floats are thresholded")


def _inside(mask, outside, shape):
    """The pixels that count, from mask= and a masked array's mask: None (every
    one), (height, width) for every plane, or (planes, height, width)."""
    inside = None
    if mask is not None and mask is not np.ma.nomask:
        mask = np.asarray(mask)
        if mask.dtype.kind not in "biuf":
            raise TypeError(f"the mask has dtype {mask.dtype}; pass booleans (or numbers, "
                            f"non-zero inside)")
        if mask.shape != shape[1:]:
            raise ValueError(f"the mask's shape is {mask.shape}, the image's planes' {shape[1:]}")
        if mask.dtype.kind == "f" and np.isnan(mask).any():
            raise ValueError("the mask holds NaN, neither inside nor outside")
        inside = mask != 0
    if outside is not None:
        kept = ~outside.reshape(shape)
        inside = kept if inside is None else kept & inside
        if (inside == inside[:1]).all():
            inside = inside[0]
    return inside


def _counted(planes, inside):
    """The values of the pixels that count (NaN and infinities have no level)."""
    values = planes if inside is None else planes[np.broadcast_to(inside, planes.shape)]
    return values[np.isfinite(values)] if values.dtype.kind == "f" else values


def _passed_as(planes, inside):
    """The sample type and dtype an image's samples cross the C interface as."""
    if planes.dtype not in _WIDE:
        return _PASSED[planes.dtype]
    # 64-bit integers by the values that count: as 32-bit integers where
    # these hold them, else as doubles where these hold them exactly (up to
    # 2**53): the library bins an integer sample as the double it converts to,
    # so the levels and the range are the integers' own, and a level's value
    # (its largest double) floors to its largest integer. Pixels that do not
    # count may wrap or round: the library leaves their values unused.
    values = _counted(planes, inside)
    lo, hi = (int(values.min()), int(values.max())) if values.size else (0, 0)
    if -_C_INT <= lo and hi < _C_INT:
        return L.I32, np.int32
    if 0 <= lo and hi < 2 * _C_INT:
        return L.U32, np.uint32
    if -2**53 <= lo and hi <= 2**53:
        return L.F64, np.float64
    raise ValueError(f"the image's {planes.dtype} values reach {hi if hi > 2**53 else lo}, beyond "
                     f"2**53 in magnitude, where the doubles the library bins in skip integers: "
                     f"convert the image to float64 to bin it approximately")


def _one_above_another(samples, inside):
    """Planes with masks of their own as one image, a row outside between
    each two planes so that no pair joins them: the C interface's mask is
    one for every plane."""
    planes, height, width = samples.shape
    tall = np.zeros((planes, height + 1, width), samples.dtype)
    tall[:, :height] = samples
    counts = np.zeros(tall.shape, bool)
    counts[:, :height] = inside
    rows = planes * (height + 1) - 1
    return tall.reshape(-1, width)[np.newaxis, :rows], counts.reshape(-1, width)[:rows]


class _Described(NamedTuple):
    """The image as the C interface's struct, with the arrays that must live as long."""

    struct: L.Image
    keep: tuple
    dtype: np.dtype
    planes: np.ndarray  # the image's own values, (planes, height, width)
    inside: Optional[np.ndarray]


def _described(image, mask, stack):
    image, outside = _unmasked(image)
    if not image.dtype.isnative:  # big-endian data (FITS, some TIFFs): the same values
        image = image.astype(image.dtype.newbyteorder("="))
    _refuse_kind(image, "the image")
    if image.ndim == 1:
        raise ValueError("the image is 1-D: pass the whole image, and its selection as mask= "
                         "(not image[mask])")
    if image.ndim == 3 and not stack:
        if image.shape[-1] in (3, 4):
            raise ValueError("the image has 3 dimensions: for RGB(A) colour, convert it to gray "
                             "first, with pellwick.gray(image) (the library's BT.601 rule) or "
                             "skimage.color.rgb2gray; for a stack of planes, pass stack=True")
        raise ValueError("the image has 3 dimensions: pass stack=True to pool the pairs of its "
                         "planes (the first axis), or one plane at a time")
    if image.ndim not in (2, 3):
        raise ValueError(f"the image has {image.ndim} dimensions; 2, or 3 with stack=True")
    if image.size == 0:
        raise ValueError(f"the image is empty ({' x '.join(map(str, image.shape))})")
    planes = image if image.ndim == 3 else image[np.newaxis]
    inside = _inside(mask, outside, planes.shape)
    kind, passed = _passed_as(planes, inside)
    samples = planes.astype(passed, copy=False)
    mask_bytes = inside
    if inside is not None and inside.ndim == 3:
        samples, mask_bytes = _one_above_another(samples, inside)
    item = samples.itemsize
    count, height, width = samples.shape
    # The C interface takes rows that run left to right, one after the other
    # at any distance; anything else is copied once.
    s0, s1, s2 = samples.strides
    if s2 != item or s1 < width * item or (count > 1 and s0 < (height - 1) * s1 + width * item):
        samples = np.ascontiguousarray(samples)
        s0, s1, s2 = samples.strides
    desc = L.Image()
    desc.pixels = samples.ctypes.data
    desc.type = kind
    desc.width, desc.height, desc.planes = width, height, count
    desc.stride, desc.plane_stride = s1, (s0 if count > 1 else 0)
    if mask_bytes is not None:
        mask_bytes = np.ascontiguousarray(mask_bytes, dtype=np.uint8)
        desc.mask = mask_bytes.ctypes.data
        desc.mask_size = mask_bytes.size
    return _Described(desc, (samples, mask_bytes), image.dtype, planes, inside)


def _matrix(matrix):
    m, outside = _unmasked(matrix)
    if outside is not None and outside.any():
        raise ValueError("a co-occurrence matrix has no masked cells: fill them first "
                         "(matrix.filled(0))")
    if m.shape != (256, 256):
        raise ValueError(f"a co-occurrence matrix is 256 x 256, not {' x '.join(map(str, m.shape))}")
    if m.dtype.kind not in "iu":
        raise TypeError(f"a co-occurrence matrix holds integer counts, not {m.dtype}")
    if m.size and (m.max() > 2**31 - 1 or m.min() < -2**31):
        raise ValueError("a count exceeds the 32-bit range that the scan takes")
    return np.ascontiguousarray(m, dtype=np.int32)


def _value_in(dtype, value):
    """A level's value as a scalar of the image's dtype."""
    if dtype.kind in "iu":
        return dtype.type(np.floor(value))
    v = dtype.type(value)
    if v > value:  # float16: the largest one at or below
        v = np.nextafter(v, dtype.type(-np.inf))
    return v


def threshold_cooccurrence_entropy(image, *, mask=None, stack: bool = False):
    """Threshold of an image by the co-occurrence matrix's exponential entropy.

    Parameters
    ----------
    image : (M, N) ndarray, or (P, M, N) with ``stack=True``
        Gray image. uint8 images are thresholded on their own levels; every
        other integer and floating-point type is binned into 256 levels over
        its smallest..largest value, NaN and infinite pixels left out (as are
        the masked pixels of a NumPy masked array). 64-bit integers are binned
        exactly up to 2**53 in magnitude and refused beyond.
    mask : (M, N) array_like of bool, optional
        Pixels that count; a pair of neighbours counts when both are inside.
        With a masked array, the pixels inside the mask and unmasked.
    stack : bool, optional
        Pool the pairs of every plane of a 3-D image into one threshold.

    Returns
    -------
    threshold : scalar of the image's dtype
        Upper threshold value: ``image > threshold`` are the bright objects,
        ``image <= threshold`` the dark ones. Where no level scores above zero
        (a flat image, a mask without pairs) it is the largest value that
        counts, so that ``image > threshold`` marks nothing: a flat image
        gives its one value. ``choose(cooccurrence(image))`` tells such images
        apart (``found`` is false).

    Examples
    --------
    >>> from skimage import data
    >>> import pellwick
    >>> image = data.camera()
    >>> binary = image > pellwick.threshold_cooccurrence_entropy(image)
    """
    image = _described(image, mask, stack)
    result = L.Result()
    _check(_lib.pellwick_threshold(ctypes.byref(image.struct), 0, 255, ctypes.byref(result),
                                   None, None))
    if not result.found:
        return _largest_counted(image)
    return _value_in(image.dtype, result.value)


def _largest_counted(image):
    """No threshold: the largest value among the pixels that count, so that
    ``image > t`` marks nothing (a flat image gives its one value)."""
    values = _counted(image.planes, image.inside)
    return image.dtype.type((values if values.size else image.planes).max())


def cooccurrence(image, *, mask=None, stack: bool = False) -> np.ndarray:
    """Co-occurrence matrix of an image's gray levels.

    Parameters
    ----------
    image, mask, stack
        As for ``threshold_cooccurrence_entropy``.

    Returns
    -------
    counts : (256, 256) ndarray of int64
        ``counts[a, b]``: pixels of level a whose right neighbour, plus those
        whose lower neighbour, has level b (not symmetrised). For uint8 images
        this is ``graycomatrix(image, [1], [0, pi/2], levels=256)`` summed over
        its two angles.
    """
    image = _described(image, mask, stack)
    counts = np.zeros((256, 256), dtype=np.int64)
    _check(_lib.pellwick_cooccurrence(ctypes.byref(image.struct), counts.ctypes.data, None))
    return counts


def scores(image_or_matrix, *, mask=None, stack: bool = False) -> Tuple[np.ndarray, np.ndarray]:
    """Every level's score, and each level's value in the image's units.

    Parameters
    ----------
    image_or_matrix : ndarray
        An image, as for ``threshold_cooccurrence_entropy``, or a (256, 256)
        matrix of int32 or int64 counts such as ``cooccurrence`` returns.
    mask, stack
        As for ``threshold_cooccurrence_entropy`` (images only).

    Returns
    -------
    scores : (256,) ndarray of float64
        The score of each level 0..255; the threshold's level has the highest.
    values : (256,) ndarray
        The value of each level in the image's units (``arange(256)`` for a
        matrix and for uint8 images), for plotting the scores against.
    """
    a = image_or_matrix if isinstance(image_or_matrix, np.ndarray) else np.asarray(image_or_matrix)
    out = np.zeros(256, dtype=np.float64)
    if a.shape == (256, 256) and a.dtype in (np.dtype(np.int32), np.dtype(np.int64)):
        if mask is not None:
            raise ValueError("a mask selects pixels of an image, not cells of a matrix")
        m = _matrix(a)
        _check(_lib.pellwick_scores(m.ctypes.data, out.ctypes.data))
        return out, np.arange(256)
    image = _described(a, mask, stack)
    result = L.Result()
    values = L.Values()
    _check(_lib.pellwick_threshold(ctypes.byref(image.struct), 0, 255, ctypes.byref(result),
                                   out.ctypes.data, ctypes.byref(values)))
    units = np.empty(256, dtype=image.dtype)
    v = ctypes.c_double()
    for level in range(256):
        _check(_lib.pellwick_value_of_level(image.struct.type, ctypes.byref(values), level,
                                            ctypes.byref(v)))
        units[level] = _value_in(image.dtype, v.value)
    return out, units


def choose(matrix, start: int = 0, end: int = 255) -> Choice:
    """The level a matrix's scan chooses among start..end, its score, and whether it was found.

    Parameters
    ----------
    matrix : (256, 256) array_like of integers
        Co-occurrence counts, ``matrix[a, b]``.
    start, end : int, optional
        Candidate levels, 0 <= start <= end <= 255.

    Returns
    -------
    choice : Choice
        ``level``, ``score``, and ``found``: whether the score is above zero
        (otherwise the level is ``start``).
    """
    m = _matrix(matrix)
    result = L.Result()
    _check(_lib.pellwick_select(m.ctypes.data, _c_int(start, "start"), _c_int(end, "end"),
                                ctypes.byref(result)))
    return Choice(result.level, result.score, bool(result.found))


def select(matrix, start: int = 0, end: int = 255) -> int:
    """The level a matrix's scan chooses among start..end (``choose(...).level``)."""
    return choose(matrix, start, end).level


def gray(image) -> np.ndarray:
    """Gray levels of an RGB(A) uint8 image by the library's rule, 0.299 R + 0.587 G + 0.114 B.

    Parameters
    ----------
    image : (M, N, 3) or (M, N, 4) ndarray of uint8
        Colour image; alpha is ignored.

    Returns
    -------
    levels : (M, N) ndarray of uint8
        Rounded gray levels, the levels every pellwick front end thresholds;
        for a masked array, a masked array whose pixels are masked where R, G
        or B is.
    """
    a, _ = _unmasked(image)
    if a.ndim != 3 or a.shape[-1] not in (3, 4) or a.dtype != np.uint8:
        raise ValueError(f"gray() takes (M, N, 3) or (M, N, 4) uint8 colour images, not "
                         f"{a.shape} {a.dtype}")
    if a.shape[0] == 0 or a.shape[1] == 0:
        raise ValueError("the image is empty")
    a = np.ascontiguousarray(a)
    desc = L.Image()
    desc.pixels = a.ctypes.data
    desc.type = L.RGB8 if a.shape[-1] == 3 else L.RGBA8
    desc.height, desc.width = a.shape[0], a.shape[1]
    desc.stride = a.strides[0]
    desc.planes = 1
    levels = np.empty(a.shape[:2], dtype=np.uint8)
    _check(_lib.pellwick_levels(ctypes.byref(desc), levels.ctypes.data, levels.size, None))
    if isinstance(image, np.ma.MaskedArray):
        return np.ma.masked_array(levels, mask=np.ma.getmaskarray(image)[..., :3].any(axis=-1))
    return levels


def library_version() -> str:
    """The native library's version."""
    return _lib.pellwick_version().decode()

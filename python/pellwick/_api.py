"""The functions of the package, over the native library's C interface."""

import ctypes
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
    # Exact as doubles up to 2**53 in magnitude, as every binning is in doubles.
    np.dtype(np.int64): (L.F64, np.float64),
    np.dtype(np.uint64): (L.F64, np.float64),
}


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


def _refuse_kind(image, what):
    if image.dtype == np.bool_:
        raise TypeError(f"{what} is boolean, already two levels: threshold the image it came from")
    if image.dtype.kind == "c":
        raise TypeError(f"{what} is complex: take np.abs() or a part of it first")
    if image.dtype not in _PASSED:
        raise TypeError(f"{what} has dtype {image.dtype}; images of unsigned or signed integers "
                        f"or floats are thresholded")


def _described(image, mask, stack):
    """The image as the C interface's struct, with the arrays that must live as long."""
    if not isinstance(image, np.ndarray):
        image = np.asarray(image)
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
    kind, passed = _PASSED[image.dtype]
    samples = image.astype(passed, copy=False)
    if samples.ndim == 2:
        samples = samples[np.newaxis]
    item = samples.itemsize
    planes, height, width = samples.shape
    # The C interface takes rows that run left to right, one after the other
    # at any distance; anything else is copied once.
    s0, s1, s2 = samples.strides
    if s2 != item or s1 < width * item or (planes > 1 and s0 < (height - 1) * s1 + width * item):
        samples = np.ascontiguousarray(samples)
        s0, s1, s2 = samples.strides
    desc = L.Image()
    desc.pixels = samples.ctypes.data
    desc.type = kind
    desc.width, desc.height, desc.planes = width, height, planes
    desc.stride, desc.plane_stride = s1, (s0 if planes > 1 else 0)
    inside = None
    if mask is not None:
        mask = np.asarray(mask)
        if mask.shape != (height, width):
            raise ValueError(f"the mask's shape is {mask.shape}, the image's planes' "
                             f"{(height, width)}")
        inside = np.ascontiguousarray(mask != 0, dtype=np.uint8)
        desc.mask = inside.ctypes.data
        desc.mask_size = inside.size
    return desc, (samples, inside), image.dtype


def _matrix(matrix):
    m = np.asarray(matrix)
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
        its smallest..largest value, NaN and infinite pixels left out.
    mask : (M, N) array_like of bool, optional
        Pixels that count; a pair of neighbours counts when both are inside.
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
    desc, keep, dtype = _described(image, mask, stack)
    result = L.Result()
    _check(_lib.pellwick_threshold(ctypes.byref(desc), 0, 255, ctypes.byref(result), None, None))
    if not result.found:
        return _largest_counted(keep[0], keep[1], dtype)
    del keep
    return _value_in(dtype, result.value)


def _largest_counted(samples, inside, dtype):
    """No threshold: the largest value among the pixels that count, so that
    ``image > t`` marks nothing (a flat image gives its one value)."""
    values = samples if inside is None else samples[:, inside.astype(bool)]
    if values.dtype.kind == "f":
        values = values[np.isfinite(values)]
    if values.size == 0:
        values = samples
    return dtype.type(values.max())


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
    desc, keep, _ = _described(image, mask, stack)
    counts = np.zeros((256, 256), dtype=np.int64)
    _check(_lib.pellwick_cooccurrence(ctypes.byref(desc), counts.ctypes.data, None))
    del keep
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
    a = np.asarray(image_or_matrix)
    out = np.zeros(256, dtype=np.float64)
    if a.shape == (256, 256) and a.dtype in (np.dtype(np.int32), np.dtype(np.int64)):
        if mask is not None:
            raise ValueError("a mask selects pixels of an image, not cells of a matrix")
        m = _matrix(a)
        _check(_lib.pellwick_scores(m.ctypes.data, out.ctypes.data))
        return out, np.arange(256)
    desc, keep, dtype = _described(a, mask, stack)
    result = L.Result()
    values = L.Values()
    _check(_lib.pellwick_threshold(ctypes.byref(desc), 0, 255, ctypes.byref(result),
                                   out.ctypes.data, ctypes.byref(values)))
    del keep
    units = np.empty(256, dtype=dtype)
    v = ctypes.c_double()
    for level in range(256):
        _check(_lib.pellwick_value_of_level(desc.type, ctypes.byref(values), level, ctypes.byref(v)))
        units[level] = _value_in(dtype, v.value)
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
    _check(_lib.pellwick_select(m.ctypes.data, int(start), int(end), ctypes.byref(result)))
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
        Rounded gray levels, the levels every pellwick front end thresholds.
    """
    a = np.asarray(image)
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
    return levels


def library_version() -> str:
    """The native library's version."""
    return _lib.pellwick_version().decode()

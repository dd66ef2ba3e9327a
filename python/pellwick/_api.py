"""The functions of the package, over the native library's C interface."""

import ctypes
from typing import Any, Dict, List, Literal, Optional, Tuple, Union, overload

import numpy as np
from ._typing import ArrayLike

from . import _library as L
from . import _options as O
from ._image import (_c_int, _check, _counted, _described, _Described, _lib, _matrix,
                     _unmasked, _value_in)
from ._options import Choice


def _is_matrix(a: Any, matrix: Optional[bool]) -> bool:
    """Whether choose() and scores() were given a matrix: a 256 x 256 array
    unless matrix=False."""
    if matrix is None:
        return np.shape(a) == (256, 256)
    return bool(matrix)


def _in_planes(flat: np.ndarray, d: _Described) -> np.ndarray:
    """A buffer of the library's pixels as the image's (planes, height, width),
    planes with masks of their own having been stacked one above another."""
    planes, height, width = d.planes.shape[:3]
    if d.inside is not None and d.inside.ndim == 3:
        flat = np.concatenate([flat, np.zeros(width, flat.dtype)])
        return flat.reshape(planes, height + 1, width)[:, :height]
    return flat.reshape(planes, height, width)


def _shaped(planes: np.ndarray, d: _Described) -> np.ndarray:
    return planes if d.stacked else planes[0]


def _largest(d: _Described, plane: Optional[int], options: L.Options) -> Any:
    """No threshold: the largest value among the pixels that count, so that
    ``image > t`` marks nothing (a flat image gives its one value); for
    colour, the largest gray level under the options."""
    planes = d.planes if plane is None else d.planes[plane:plane + 1]
    inside = d.inside
    if inside is not None and inside.ndim == 3 and plane is not None:
        inside = inside[plane:plane + 1]
    if d.colour:  # the largest gray level that counts, in gray's units
        sub = _described(planes, inside, True)
        counts = np.zeros(256, np.int64)
        values = L.Values()
        _check(_lib.pellwick_histogram(ctypes.byref(sub.struct), ctypes.byref(options),
                                       counts.ctypes.data, ctypes.byref(values)), options)
        if not counts.any():
            return d.dtype.type(np.iinfo(d.dtype).max)
        v = ctypes.c_double()
        _check(_lib.pellwick_value_of_level(sub.struct.type, ctypes.byref(values),
                                            int(np.flatnonzero(counts)[-1]), ctypes.byref(v)))
        return _value_in(d.dtype, v.value)
    counted = _counted(planes, inside)
    return d.dtype.type((counted if counted.size else planes).max())


def _choice(c: L.Choice, dtype: np.dtype) -> Choice:
    return Choice(level=c.level, score=c.score, found=bool(c.found), scores=np.array(c.scores),
                  value=_value_in(dtype, c.value), values=(c.values.min, c.values.max),
                  reason=L.REASONS[c.reason],
                  reason_text=_lib.pellwick_reason_text(c.reason).decode(),
                  plateau=(c.plateau_lo, c.plateau_hi), margin=c.margin,
                  fragile=bool(c.fragile), _range=c.values)


def _chosen(image: Any, mask: Any, stack: O.Stack, options: Dict[str, Any],
            levels: Optional[Tuple[int, int]] = None) -> Tuple[_Described, List[Choice]]:
    """The described image and the library's choices: one, or one a plane
    with stack="separate"."""
    opts = O.options(stack=stack, levels=levels, **options)
    d = _described(image, mask, O.is_stack(stack))
    if d.inside is not None and d.inside.ndim == 3:
        if opts.separate:  # the library's mask is one for every plane: each on its own
            return d, [_chosen(d.planes[k], d.inside[k], False, options, levels)[1][0]
                       for k in range(len(d.planes))]
        if opts.median:
            raise ValueError("prefilter='median3' on planes whose masks differ: pass one mask "
                             "for every plane, or threshold the planes one at a time")
    n = len(d.planes) if opts.separate else 1
    out = (L.Choice * n)()
    out[0].size = ctypes.sizeof(L.Choice)
    _check(_lib.pellwick_choose(ctypes.byref(d.struct), ctypes.byref(opts), out, n), opts)
    return d, [_choice(c, d.dtype) for c in out]


def _warned(choices: List[Choice], stack: O.Stack) -> List[Choice]:
    for k, c in enumerate(choices):
        O.warn(c, f" of plane {k}" if O.separate(stack) else "", stacklevel=4)
    return choices


@overload
def threshold_cooccurrence_entropy(image: ArrayLike, *, mask: Optional[ArrayLike] = None,
                                   values: O.Values = None, gray: str = "bt601",
                                   prefilter: Optional[str] = None,
                                   stack: O.OneLevel = False) -> np.generic: ...


@overload
def threshold_cooccurrence_entropy(image: ArrayLike, *, mask: Optional[ArrayLike] = None,
                                   values: O.Values = None, gray: str = "bt601",
                                   prefilter: Optional[str] = None,
                                   stack: Literal["separate"]) -> np.ndarray: ...


def threshold_cooccurrence_entropy(image: ArrayLike, *, mask: Optional[ArrayLike] = None,
                                   values: O.Values = None, gray: str = "bt601",
                                   prefilter: Optional[str] = None,
                                   stack: O.Stack = False) -> Union[np.generic, np.ndarray]:
    """Threshold of an image by the co-occurrence matrix's exponential entropy.

    Parameters
    ----------
    image : (M, N) ndarray, (M, N, 3|4) colour, or (P, M, N[, 3|4]) with ``stack``
        Gray image. uint8 images are thresholded on their own levels; every
        other integer and floating-point type is binned into 256 levels over
        a value range (``values``), NaN and infinite pixels left out (as are
        the masked pixels of a NumPy masked array). 64-bit integers are binned
        exactly up to 2**53 in magnitude and refused beyond. uint8 and uint16
        colour (R, G, B[, A] on the last axis) become gray by ``gray``.
    mask : (M, N) array_like of bool, optional
        Pixels that count; a pair of neighbours counts when both are inside.
        With a masked array, the pixels inside the mask and unmasked.
    values : None, 'own', 'full', (lo, hi) or 'pLO..pHI', optional
        The values the 256 levels are bins of: the smallest..largest that
        counts (None, 'own'), the dtype's whole range ('full', integers only),
        lo..hi (values outside go to the first and last level), or between
        two percentiles of the values that count ('p0.1..p99.9').
    gray : {'bt601', 'bt709', 'mean', 'red', 'green', 'blue'}, optional
        How colour becomes gray.
    prefilter : {None, 'median3'}, optional
        A 3x3 median of the samples (colour: of the gray) first.
    stack : bool or {'pooled', 'separate'}, optional
        A 3-D image is a stack of planes (the first axis): True or 'pooled'
        pools their pairs into one threshold; 'separate' gives each plane
        its own threshold and value range.

    Returns
    -------
    threshold : scalar of the image's dtype; with stack='separate', (P,) ndarray
        Upper threshold value: ``image > threshold`` are the bright objects,
        ``image <= threshold`` the dark ones (for colour, of the gray). Where
        no level scores above zero (a flat image, a mask without pairs) it
        is the largest value that counts, so that ``image > threshold`` marks
        nothing, and a ``NoThresholdWarning`` says why; a threshold with a
        small margin warns with ``FragileThresholdWarning``. ``choose(image)``
        gives the whole choice.

    Examples
    --------
    >>> from skimage import data
    >>> import pellwick
    >>> image = data.camera()
    >>> binary = image > pellwick.threshold_cooccurrence_entropy(image)
    """
    d, choices = _chosen(image, mask, stack,
                         dict(values=values, gray=gray, prefilter=prefilter))
    _warned(choices, stack)
    plane = O.options(values=values, gray=gray, prefilter=prefilter)
    each = [c.value if c.found else _largest(d, k if O.separate(stack) else None, plane)
            for k, c in enumerate(choices)]
    return np.array(each, dtype=d.dtype) if O.separate(stack) else each[0]


def _image_and_options(image: Any, mask: Any, stack: O.Stack, values: O.Values, gray: str,
                       prefilter: Optional[str]) -> Tuple[_Described, L.Options]:
    if O.separate(stack):
        raise ValueError("stack='separate' gives each plane its own range: take the planes "
                         "one at a time, or pool them (stack=True)")
    opts = O.options(values=values, gray=gray, prefilter=prefilter)
    d = _described(image, mask, O.is_stack(stack))
    if opts.median and d.inside is not None and d.inside.ndim == 3:
        raise ValueError("prefilter='median3' on planes whose masks differ: pass one mask "
                         "for every plane")
    return d, opts


def cooccurrence(image: ArrayLike, *, mask: Optional[ArrayLike] = None, stack: O.Stack = False,
                 values: O.Values = None, gray: str = "bt601",
                 prefilter: Optional[str] = None) -> np.ndarray:
    """Co-occurrence matrix of an image's gray levels.

    Parameters
    ----------
    image, mask, stack, values, gray, prefilter
        As for ``threshold_cooccurrence_entropy`` (planes pooled). Matrices
        of frames or chunks counted with one fixed ``values=(lo, hi)`` add
        up: ``choose(sum)`` is the threshold of them all.

    Returns
    -------
    counts : (256, 256) ndarray of int64
        ``counts[a, b]``: pixels of level a whose right neighbour, plus those
        whose lower neighbour, has level b (not symmetrised). For uint8 images
        this is ``graycomatrix(image, [1], [0, pi/2], levels=256)`` summed over
        its two angles.
    """
    return _pairs(image, mask, stack, values, gray, prefilter)[0]


def _pairs(image: Any, mask: Any = None, stack: O.Stack = False, values: O.Values = None,
           gray: str = "bt601",
           prefilter: Optional[str] = None) -> Tuple[np.ndarray, L.Values, _Described]:
    """The matrix, the library's value range of it, and the image as described."""
    d, opts = _image_and_options(image, mask, stack, values, gray, prefilter)
    counts = np.zeros((256, 256), dtype=np.int64)
    v = L.Values()
    _check(_lib.pellwick_cooccurrence_with(ctypes.byref(d.struct), ctypes.byref(opts),
                                           counts.ctypes.data, ctypes.byref(v)), opts)
    return counts, v, d


def _extent(image: Any, mask: Any = None,
            stack: O.Stack = False) -> Optional[Tuple[float, float]]:
    """The library's own value range of the pixels that count, or None if none does."""
    d, opts = _image_and_options(image, mask, stack, None, "bt601", None)
    counts = np.zeros(256, np.int64)
    v = L.Values()
    _check(_lib.pellwick_histogram(ctypes.byref(d.struct), ctypes.byref(opts),
                                   counts.ctypes.data, ctypes.byref(v)), opts)
    return (v.min, v.max) if counts.any() else None


def _value_of(d: _Described, values: L.Values, level: int) -> Any:
    """A level's value in the image's units, under a value range of the library's."""
    v = ctypes.c_double()
    _check(_lib.pellwick_value_of_level(d.struct.type, ctypes.byref(values), level,
                                        ctypes.byref(v)))
    return _value_in(d.dtype, v.value)


def _units(d: _Described, values: L.Values) -> np.ndarray:
    """Each level's value in the image's units."""
    return np.array([_value_of(d, values, level) for level in range(256)], dtype=d.dtype)


def scores(image_or_matrix: ArrayLike, *, mask: Optional[ArrayLike] = None,
           stack: O.Stack = False, values: O.Values = None, gray: str = "bt601",
           prefilter: Optional[str] = None,
           matrix: Optional[bool] = None) -> Tuple[np.ndarray, np.ndarray]:
    """Every level's score, and each level's value in the image's units.

    Parameters
    ----------
    image_or_matrix : ndarray
        An image, as for ``threshold_cooccurrence_entropy``, or a (256, 256)
        matrix of integer counts such as ``cooccurrence`` returns (a 256 x
        256 array is taken as a matrix unless ``matrix=False``).
    mask, stack, values, gray, prefilter
        As for ``threshold_cooccurrence_entropy`` (images only; planes pooled).

    Returns
    -------
    scores : (256,) ndarray of float64
        The score of each level 0..255; the threshold's level has the highest.
    values : (256,) ndarray
        The value of each level in the image's units (``arange(256)`` for a
        matrix and for uint8 images), for plotting the scores against.
    """
    out = np.zeros(256, dtype=np.float64)
    if _is_matrix(image_or_matrix, matrix):
        if mask is not None:
            raise ValueError("a mask selects pixels of an image, not cells of a matrix")
        m = _matrix(image_or_matrix)
        _check(_lib.pellwick_scores64(m.ctypes.data, out.ctypes.data))
        return out, np.arange(256)
    d, opts = _image_and_options(image_or_matrix, mask, stack, values, gray, prefilter)
    c = L.Choice(size=ctypes.sizeof(L.Choice))
    _check(_lib.pellwick_choose(ctypes.byref(d.struct), ctypes.byref(opts), ctypes.byref(c), 1),
           opts)
    return np.array(c.scores), _units(d, c.values)


def histogram(image: ArrayLike, *, mask: Optional[ArrayLike] = None, stack: O.Stack = False,
              values: O.Values = None, gray: str = "bt601",
              prefilter: Optional[str] = None) -> Tuple[np.ndarray, np.ndarray]:
    """Pixels per level among those that count, and each level's value.

    Returns ``(counts, values)``: (256,) int64 counts over every plane, and
    the value of each level in the image's units, as ``scores`` gives them.
    """
    d, opts = _image_and_options(image, mask, stack, values, gray, prefilter)
    counts = np.zeros(256, np.int64)
    v = L.Values()
    _check(_lib.pellwick_histogram(ctypes.byref(d.struct), ctypes.byref(opts),
                                   counts.ctypes.data, ctypes.byref(v)), opts)
    return counts, _units(d, v)


def levels(image: ArrayLike, *, mask: Optional[ArrayLike] = None, stack: O.Stack = False,
           values: O.Values = None, gray: str = "bt601",
           prefilter: Optional[str] = None) -> np.ndarray:
    """Each pixel's level 0..255 (0 for NaN and infinite pixels), the image's
    shape without colour's channels: what the method counts."""
    d, opts = _image_and_options(image, mask, stack, values, gray, prefilter)
    out = np.zeros(d.struct.width * d.struct.height * d.struct.planes, np.uint8)
    _check(_lib.pellwick_levels_with(ctypes.byref(d.struct), ctypes.byref(opts),
                                     out.ctypes.data, out.size, None), opts)
    return _shaped(_in_planes(out, d), d)


def objects(image: ArrayLike, start: int = 0, end: int = 255, *, side: str = "bright",
            mask: Optional[ArrayLike] = None,
            values: O.Values = None, gray: str = "bt601", prefilter: Optional[str] = None,
            stack: O.Stack = False) -> np.ndarray:
    """The object mask at the chosen threshold, as booleans of the image's
    shape without colour's channels.

    side='bright': levels above the threshold; 'dark': the others. start,
    end and the other options as for ``choose``. Pixels
    without a level or outside the mask are never objects. Without a
    threshold (a warning says why) the mask is that of the range's first
    level, as every pellwick front end gives it.
    """
    d, choices = _chosen(image, mask, stack, dict(values=values, gray=gray, prefilter=prefilter),
                         (_c_int(start, "start"), _c_int(end, "end")))
    _warned(choices, stack)
    opts = O.options(values=values, gray=gray, prefilter=prefilter, side=side)
    whole = _described(image, mask, O.is_stack(stack))
    size = whole.struct.width * whole.struct.height * whole.struct.planes
    planes = []
    for k, c in enumerate(choices):  # each plane at its own level and range when separate
        out = np.zeros(size, np.uint8)
        _check(_lib.pellwick_objects(ctypes.byref(whole.struct), ctypes.byref(opts),
                                     ctypes.byref(c._range), c.level, out.ctypes.data, out.size),
               opts)
        planes.append(_in_planes(out, whole) if len(choices) == 1 else _in_planes(out, whole)[k])
    result = planes[0] if len(choices) == 1 else np.stack(planes)
    return _shaped(result.astype(bool), whole)


@overload
def choose(image_or_matrix: ArrayLike, start: int = 0, end: int = 255, *,
           mask: Optional[ArrayLike] = None, values: O.Values = None, gray: str = "bt601",
           prefilter: Optional[str] = None, stack: O.OneLevel = False,
           matrix: Optional[bool] = None) -> Choice: ...


@overload
def choose(image_or_matrix: ArrayLike, start: int = 0, end: int = 255, *,
           mask: Optional[ArrayLike] = None, values: O.Values = None, gray: str = "bt601",
           prefilter: Optional[str] = None, stack: Literal["separate"],
           matrix: Optional[bool] = None) -> List[Choice]: ...


def choose(image_or_matrix: ArrayLike, start: int = 0, end: int = 255, *,
           mask: Optional[ArrayLike] = None, values: O.Values = None, gray: str = "bt601",
           prefilter: Optional[str] = None, stack: O.Stack = False,
           matrix: Optional[bool] = None) -> Union[Choice, List[Choice]]:
    """The level the scan chooses among start..end, and how decisive it is.

    Parameters
    ----------
    image_or_matrix : ndarray
        A (256, 256) matrix of integer counts (``matrix[a, b]``, such as
        ``cooccurrence`` or a sum of its results gives), or an image with the
        options of ``threshold_cooccurrence_entropy``. A 256 x 256 array is
        taken as a matrix unless ``matrix=False``.
    start, end : int, optional
        Candidate levels, 0 <= start <= end <= 255.

    Returns
    -------
    choice : Choice, or a list of one a plane with stack='separate'
        ``level``, ``score`` and ``found`` (otherwise the level is ``start``),
        ``scores``; of an image also ``value``, ``values``, ``reason``,
        ``plateau``, ``margin`` and ``fragile``. Warns as
        ``threshold_cooccurrence_entropy`` does.
    """
    levels = (_c_int(start, "start"), _c_int(end, "end"))
    if not _is_matrix(image_or_matrix, matrix):
        _, choices = _chosen(image_or_matrix, mask, stack,
                             dict(values=values, gray=gray, prefilter=prefilter), levels)
        _warned(choices, stack)
        return choices if O.separate(stack) else choices[0]
    if mask is not None:
        raise ValueError("a mask selects pixels of an image, not cells of a matrix")
    m = _matrix(image_or_matrix)
    result = L.Result()
    _check(_lib.pellwick_select64(m.ctypes.data, levels[0], levels[1], ctypes.byref(result)))
    every = np.zeros(256, np.float64)
    _check(_lib.pellwick_scores64(m.ctypes.data, every.ctypes.data))
    choice = Choice(level=result.level, score=result.score, found=bool(result.found),
                    scores=every)
    O.warn(choice)
    return choice


def select(matrix: ArrayLike, start: int = 0, end: int = 255) -> int:
    """The level a matrix's scan chooses among start..end (``choose(...).level``)."""
    return choose(matrix, start, end, matrix=True).level


def gray(image: ArrayLike, *, gray: str = "bt601", values: O.Values = None) -> np.ndarray:
    """Gray levels of an RGB(A) image of uint8 or uint16 by the library's rules.

    Parameters
    ----------
    image : (M, N, 3) or (M, N, 4) ndarray of uint8 or uint16
        Colour image; alpha is ignored. Float colour is refused: the library's
        gray rules are integer ones (convert with skimage.util.img_as_uint).
    gray : {'bt601', 'bt709', 'mean', 'red', 'green', 'blue'}, optional
        The rule: BT.601 weights by default.
    values : optional
        For uint16: the range the 16-bit gray is binned over, as for
        ``threshold_cooccurrence_entropy``.

    Returns
    -------
    levels : (M, N) ndarray of uint8
        The gray levels every pellwick front end thresholds (uint16 colour:
        its gray binned into 256 levels); for a masked array, a masked array
        whose pixels are masked where R, G or B is.
    """
    a, _ = _unmasked(image)
    if a.ndim != 3 or a.shape[-1] not in (3, 4) or a.dtype.kind not in "uif":
        raise ValueError(f"gray() takes (M, N, 3) or (M, N, 4) colour images of uint8 or "
                         f"uint16, not {a.shape} {a.dtype}")
    if a.shape[0] == 0 or a.shape[1] == 0:
        raise ValueError("the image is empty")
    out = levels(a, values=values, gray=gray)
    if isinstance(image, np.ma.MaskedArray):
        return np.ma.masked_array(out, mask=np.ma.getmaskarray(image)[..., :3].any(axis=-1))
    return out


def library_version() -> str:
    """The native library's version."""
    return _lib.pellwick_version().decode()

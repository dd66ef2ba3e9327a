"""Images and matrices as they cross the native library's C interface."""

import ctypes
import operator
from typing import Any, NamedTuple, Optional, Tuple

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
    np.dtype(np.int8): (L.I8, np.int8),
    # Widened without loss; the rules are the same (floats have no full range).
    np.dtype(np.float16): (L.F32, np.float32),
}
_WIDE = (np.dtype(np.int64), np.dtype(np.uint64))  # by the values they hold: _passed_as
_C_INT = 2**31


def _check(status: int, options: Optional[L.Options] = None) -> None:
    if status != 0:
        message = _lib.pellwick_strerror(status).decode()
        if status == -9 and options is not None:  # the value range: which argument gave it
            message = f"values={options.given!r}: {message}"
        if status == -7:
            raise MemoryError(message)
        raise ValueError(message)


def _c_int(value: Any, name: str) -> int:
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


def _unmasked(a: Any) -> Tuple[np.ndarray, Optional[np.ndarray]]:
    """An array and its masked-out elements: None unless it is a NumPy masked array
    with a mask (np.ma.nomask is none)."""
    if isinstance(a, np.ma.MaskedArray):
        outside = np.ma.getmask(a)
        return np.ma.getdata(a), (None if outside is np.ma.nomask else outside)
    return np.asarray(a), None


def _refuse_kind(image: np.ndarray, what: str) -> None:
    if image.dtype == np.bool_:
        raise TypeError(f"{what} is boolean, already two levels: threshold the image it came from")
    if image.dtype.kind == "c":
        raise TypeError(f"{what} is complex: take np.abs() or a part of it first")
    if image.dtype not in _PASSED and image.dtype not in _WIDE:
        raise TypeError(f"{what} has dtype {image.dtype}; images of unsigned or signed integers "
                        f"or floats are thresholded")


def _inside(mask: Any, outside: Optional[np.ndarray],
            shape: Tuple[int, ...]) -> Optional[np.ndarray]:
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


def _counted(planes: np.ndarray, inside: Optional[np.ndarray]) -> np.ndarray:
    """The values of the pixels that count (NaN and infinities have no level)."""
    values = planes if inside is None else planes[np.broadcast_to(inside, planes.shape)]
    return values[np.isfinite(values)] if values.dtype.kind == "f" else values


def _passed_as(planes: np.ndarray, inside: Optional[np.ndarray]) -> Tuple[int, Any]:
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


def _one_above_another(samples: np.ndarray,
                       inside: np.ndarray) -> Tuple[np.ndarray, np.ndarray]:
    """Planes with masks of their own as one image, a row outside between
    each two planes so that no pair joins them: the C interface's mask is
    one for every plane."""
    planes, height, width = samples.shape[:3]
    tall = np.zeros((planes, height + 1) + samples.shape[2:], samples.dtype)
    tall[:, :height] = samples
    counts = np.zeros(tall.shape[:3], bool)
    counts[:, :height] = inside
    rows = planes * (height + 1) - 1
    return (tall.reshape((-1,) + samples.shape[2:])[np.newaxis, :rows],
            counts.reshape(-1, width)[:rows])


class _Described(NamedTuple):
    """The image as the C interface's struct, with the arrays that must live as long."""

    struct: L.Image
    keep: tuple
    dtype: np.dtype
    planes: np.ndarray  # the image's own values, (planes, height, width[, channels])
    inside: Optional[np.ndarray]
    colour: bool
    stacked: bool  # a stack of planes, not one image


_COLOUR = {(np.dtype(np.uint8), 3): L.RGB8, (np.dtype(np.uint8), 4): L.RGBA8,
           (np.dtype(np.uint16), 3): L.RGB16, (np.dtype(np.uint16), 4): L.RGBA16}


def _colour_type(image: np.ndarray) -> int:
    kind = _COLOUR.get((image.dtype, image.shape[-1]))
    if kind is None:
        if image.dtype.kind == "f":
            raise TypeError(f"the image is {image.dtype} colour: the library's gray rules take "
                            f"8- and 16-bit colour; convert it (skimage.util.img_as_uint) or "
                            f"take its gray first (skimage.color.rgb2gray)")
        raise TypeError(f"the image is {image.dtype} colour: colour images of uint8 or uint16 "
                        f"are thresholded")
    return kind


def _described(image: Any, mask: Any, stack: bool) -> "_Described":
    image, outside = _unmasked(image)
    if not image.dtype.isnative:  # big-endian data (FITS, some TIFFs): the same values
        image = image.astype(image.dtype.newbyteorder("="))
    _refuse_kind(image, "the image")
    if image.ndim == 1:
        raise ValueError("the image is 1-D: pass the whole image, and its selection as mask= "
                         "(not image[mask])")
    colour = image.ndim == 3 + bool(stack) and image.shape[-1] in (3, 4)
    if image.ndim == 3 and not stack and not colour:
        raise ValueError("the image has 3 dimensions: pass stack=True to pool the pairs of its "
                         "planes (the first axis), or one plane at a time; colour has 3 or 4 "
                         "channels on the last axis")
    if image.ndim - colour not in (2, 3):
        raise ValueError(f"the image has {image.ndim} dimensions; 2, or 3 with stack=True "
                         f"(one more for colour)")
    if image.size == 0:
        raise ValueError(f"the image is empty ({' x '.join(map(str, image.shape))})")
    planes = image if image.ndim - colour == 3 else image[np.newaxis]
    if colour:
        kind, passed = _colour_type(image), image.dtype
        if outside is not None:
            outside = outside.any(axis=-1)
    inside = _inside(mask, outside, planes.shape[:3])
    if not colour:
        kind, passed = _passed_as(planes, inside)
    samples = planes.astype(passed, copy=False)
    mask_bytes = inside
    if inside is not None and inside.ndim == 3:
        samples, mask_bytes = _one_above_another(samples, inside)
    # The C interface takes rows of pixels that run left to right, one after
    # the other at any distance; anything else is copied once.
    pixel = samples.itemsize * (samples.shape[3] if colour else 1)
    count, height, width = samples.shape[:3]
    s0, s1, s2 = samples.strides[:3]
    if (s2 != pixel or (colour and samples.strides[3] != samples.itemsize)
            or s1 < width * pixel or (count > 1 and s0 < (height - 1) * s1 + width * pixel)):
        samples = np.ascontiguousarray(samples)
        s0, s1, s2 = samples.strides[:3]
    desc = L.Image()
    desc.pixels = samples.ctypes.data
    desc.type = kind
    desc.width, desc.height, desc.planes = width, height, count
    desc.stride, desc.plane_stride = s1, (s0 if count > 1 else 0)
    if mask_bytes is not None:
        mask_bytes = np.ascontiguousarray(mask_bytes, dtype=np.uint8)
        desc.mask = mask_bytes.ctypes.data
        desc.mask_size = mask_bytes.size
    return _Described(desc, (samples, mask_bytes), image.dtype, planes, inside, colour,
                      image.ndim - colour == 3)


def _matrix(matrix: Any) -> np.ndarray:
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
    return np.ascontiguousarray(m, dtype=np.int64)


def _value_in(dtype: np.dtype, value: float) -> Any:
    """A level's value as a scalar of the image's dtype."""
    if dtype.kind in "iu":
        return dtype.type(np.floor(value))
    v = dtype.type(value)
    if v > value:  # float16: the largest one at or below
        v = np.nextafter(v, dtype.type(-np.inf))
    return v

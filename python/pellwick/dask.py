"""Thresholds of Dask arrays (and of xarray's DataArrays over them), chunk by
chunk, without loading the array whole.

Two passes over the chunks: the first takes each chunk's own value range
from the library and keeps the smallest and largest (values=None or 'own';
values='full' and (lo, hi) need no pass); the second counts each chunk's
pairs over that one fixed range, and the matrices are summed and scanned.
Each chunk is read with the row below it and the column to its right, so
that the pairs across chunk borders count too; the pairs among that extra
row and column alone belong to the next chunks and are taken away: every
pair of the whole array counts exactly once, and the threshold is the one
of the array loaded whole (the same level, score and value).
"""

import operator
import warnings
from typing import Any, Hashable, Iterator, List, Optional, Sequence, Tuple

import numpy as np

from ._typing import ArrayLike

try:
    import dask
    import dask.array as da
except ImportError:
    raise ImportError("pellwick.dask needs Dask (Debian's python3-dask, or pip install dask)") \
        from None

from . import _api
from . import _library as L
from . import _options as O


def _plane_axes(array: Any, dims: Optional[Sequence[Hashable]]) -> Any:
    """A Dask array of (planes, rows, columns), from a Dask or NumPy array or a DataArray."""
    if dims is not None:
        if not hasattr(array, "dims"):
            raise TypeError("dims= names the dimensions of an xarray DataArray; "
                            f"this is a {type(array).__name__}")
        if len(dims) != 2 or any(d not in array.dims for d in dims):
            raise ValueError(f"dims={tuple(dims)!r}: name two of the array's dimensions "
                             f"{array.dims}")
        array = array.transpose(..., *dims)
    a = da.asarray(getattr(array, "data", array))
    if a.ndim == 2:
        a = a[np.newaxis]
    if a.ndim != 3:
        raise ValueError(f"the array has {a.ndim} dimensions: 2, or 3 whose first is planes "
                         f"(name the plane's two with dims= for a DataArray)")
    return a


def _blocks(a: Any, mask: Any) -> Iterator[Tuple[Any, Any, bool, bool]]:
    """Each chunk's slices along rows and columns, and the Dask task reading it
    with one row and one column more where the array goes on."""
    rows, cols = (np.cumsum((0,) + c) for c in a.chunks[1:])
    for r0, r1 in zip(rows[:-1], rows[1:]):
        for c0, c1 in zip(cols[:-1], cols[1:]):
            r, c = slice(r0, min(r1 + 1, rows[-1])), slice(c0, min(c1 + 1, cols[-1]))
            yield (a[:, r, c], None if mask is None else mask[r, c], r1 < rows[-1],
                   c1 < cols[-1])


def _range(block: np.ndarray, mask: Any) -> Optional[Tuple[float, float]]:
    return _api._extent(block, mask, True)


def _count(block: np.ndarray, mask: Any, below: bool, right: bool,
           values: O.Values) -> np.ndarray:
    counts = _api._pairs(block, mask, True, values)[0]
    if below:  # the extra row's own pairs: the next chunk down counts them
        counts -= _api._pairs(block[:, -1:], None if mask is None else mask[-1:], True,
                              values)[0]
    if right:
        counts -= _api._pairs(block[:, :, -1:], None if mask is None else mask[:, -1:], True,
                              values)[0]
    return counts


def _tree_sum(parts: List[Any]) -> Any:
    while len(parts) > 1:
        parts = [dask.delayed(operator.add)(*parts[i:i + 2]) if i + 1 < len(parts) else parts[i]
                 for i in range(0, len(parts), 2)]
    return parts[0]


def _prepared(array: Any, mask: Any, values: O.Values,
              dims: Optional[Sequence[Hashable]]) -> Tuple[Any, List[Tuple[Any, Any, bool, bool]]]:
    if O._values(values)[0] == L.VALUES_PERCENTILES:
        raise ValueError(f"values={values!r}: percentiles need every value sorted; compute "
                         f"them and pass the values as (lo, hi)")
    a = _plane_axes(array, dims)
    if np.dtype(a.dtype) in (np.dtype(np.int64), np.dtype(np.uint64)):
        raise TypeError(f"a Dask array of {a.dtype}: convert it to float64 or a narrower integer")
    if mask is not None:
        mask = da.asarray(mask)
        if mask.shape != a.shape[1:]:
            raise ValueError(f"the mask's shape is {mask.shape}, the planes' {a.shape[1:]}")
        mask = mask.rechunk(a.chunks[1:])
    return a, list(_blocks(a, mask))


def _extent_of(blocks: List[Tuple[Any, Any, bool, bool]]) -> Optional[Tuple[float, float]]:
    """The smallest and largest value that counts over every chunk, or None."""
    ranges = [r for r in dask.compute(*[dask.delayed(_range)(b, m) for b, m, _, _ in blocks])
              if r is not None]
    return (min(r[0] for r in ranges), max(r[1] for r in ranges)) if ranges else None


def _summed(blocks: List[Tuple[Any, Any, bool, bool]], values: O.Values) -> np.ndarray:
    return _tree_sum([dask.delayed(_count)(b, m, below, right, values)
                      for b, m, below, right in blocks]).compute()


def cooccurrence(array: Any, *, mask: Optional[ArrayLike] = None, values: O.Values = None,
                 dims: Optional[Sequence[Hashable]] = None) -> np.ndarray:
    """The co-occurrence matrix of the whole array, counted chunk by chunk:
    ``pellwick.cooccurrence`` of the array loaded whole (its planes pooled).
    With values=None or 'own', the array's own range is taken first (one
    more pass); a matrix of each of several arrays counted with one
    ``values=(lo, hi)`` adds up with the others.
    """
    a, blocks = _prepared(array, mask, values, dims)
    if O._values(values)[0] == L.VALUES_OWN:
        values = _extent_of(blocks)
        if values is None:
            return np.zeros((256, 256), np.int64)
    return _summed(blocks, values)


def threshold(array: Any, *, mask: Optional[ArrayLike] = None, values: O.Values = None,
              dims: Optional[Sequence[Hashable]] = None) -> Any:
    """The threshold of a Dask array, as ``threshold_cooccurrence_entropy``
    gives it for the array loaded whole.

    Parameters
    ----------
    array : dask.array.Array, NumPy array or xarray.DataArray
        A gray image, or a stack of planes (the first axis) whose pairs are
        pooled. Chunks may split the planes and the rows and columns.
    mask : (M, N) array_like of bool, optional
        Pixels that count, for every plane.
    values : None, 'own', 'full' or (lo, hi)
        As for ``threshold_cooccurrence_entropy``. Percentiles are refused:
        they need every value sorted; compute them (dask.array.percentile is
        approximate) and pass them as (lo, hi).
    dims : (str, str), optional
        For a DataArray: the names of the plane's rows and columns; the
        other dimensions are planes.

    Returns
    -------
    threshold : scalar of the array's dtype
        Warns with ``NoThresholdWarning`` when no level scores above zero and
        then returns the largest value that counts. The margin of a choice
        needs the image itself: there is no ``FragileThresholdWarning`` here.
    """
    a, blocks = _prepared(array, mask, values, dims)
    extent = None
    if O._values(values)[0] == L.VALUES_OWN:
        extent = _extent_of(blocks)
        if extent is None:
            return _nothing(a)
        values = extent
    with warnings.catch_warnings():  # the matrix knows no reason: said below
        warnings.simplefilter("ignore", O.NoThresholdWarning)
        choice = _api.choose(_summed(blocks, values), matrix=True)
    # The value range the library gives a pixel counted with these values.
    _, range_, d = _api._pairs(np.asarray(a[0, :1, :1]), None, False, values)
    if choice.found:
        return _api._value_of(d, range_, choice.level)
    warnings.warn("pellwick: no threshold: no level scores above zero", O.NoThresholdWarning,
                  stacklevel=2)
    extent = extent or _extent_of(blocks)
    return d.dtype.type(extent[1]) if extent else _nothing(a)


def _nothing(a: Any) -> Any:
    """No pixel counts: the array's largest value, as the in-memory call gives it."""
    warnings.warn("pellwick: no threshold: no pixel with a level counts", O.NoThresholdWarning,
                  stacklevel=3)
    return np.dtype(a.dtype).type(a.max().compute())


__all__ = ["threshold"]

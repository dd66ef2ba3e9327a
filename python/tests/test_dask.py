"""Dask arrays thresholded chunk by chunk give the answer of the array loaded whole."""

import warnings

import numpy as np
import pytest
import skimage.data

import pellwick

da = pytest.importorskip("dask.array", reason="SKIPPED: no Dask (python3-dask)")
import pellwick.dask  # noqa: E402  (after the skip: it needs Dask)

RNG = np.random.default_rng(11)
CAMERA = skimage.data.camera()[::2, ::2]
STACK = (np.stack([CAMERA, CAMERA[::-1], CAMERA.T]).astype(np.float32) * 7
         + RNG.random((3, 256, 256), np.float32))
STACK[0, 5, 5] = np.nan
STACK[2, 100:103, 40] = np.inf
MASK = RNG.random((256, 256)) > 0.2


@pytest.mark.parametrize("chunks", [(1, 50, 37), (2, 256, 256), (3, 17, 256), (1, 1, 256)])
@pytest.mark.parametrize("image, kwargs", [
    (STACK, {}),
    (STACK, {"values": (100.0, 1500.0)}),
    (STACK, {"mask": MASK}),
    (STACK.astype(np.int16), {"values": "full"}),
    (np.stack([CAMERA] * 2), {}),
])
def test_chunks_give_the_whole_arrays_matrix_and_threshold(image, kwargs, chunks):
    array = da.from_array(image, chunks=chunks)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", pellwick.PellwickWarning)
        own = pellwick.choose(image, stack=True, mask=kwargs.get("mask"), matrix=False).values
        whole = dict(kwargs, values=kwargs.get("values", own))
        expected = pellwick.threshold_cooccurrence_entropy(image, stack=True, **kwargs)
        np.testing.assert_array_equal(pellwick.dask.cooccurrence(array, **kwargs),
                                      pellwick.cooccurrence(image, stack=True, **whole))
    got = pellwick.dask.threshold(array, **kwargs)
    assert got == expected and got.dtype == expected.dtype


def test_nothing_counted_and_refusals():
    with pytest.warns(pellwick.NoThresholdWarning, match="no pixel"):
        assert np.isnan(pellwick.dask.threshold(da.full((20, 20), np.nan, chunks=7)))
    with pytest.warns(pellwick.NoThresholdWarning, match="no level"):
        assert pellwick.dask.threshold(da.full((20, 20), 9, dtype=np.uint16, chunks=7)) == 9
    for call, error, words in [
        (lambda: pellwick.dask.threshold(da.from_array(CAMERA), values="p1..p99"), ValueError,
         "percentiles"),
        (lambda: pellwick.dask.threshold(da.zeros((4, 4), dtype=np.int64)), TypeError, "int64"),
        (lambda: pellwick.dask.threshold(da.zeros((2, 2, 4, 4))), ValueError, "4 dimensions"),
        (lambda: pellwick.dask.threshold(da.from_array(CAMERA), mask=MASK[:10]), ValueError,
         "shape"),
        (lambda: pellwick.dask.threshold(CAMERA, dims=("y", "x")), TypeError, "DataArray"),
    ]:
        with pytest.raises(error, match=words):
            call()


def test_xarray_planes_named_by_dims():
    xr = pytest.importorskip("xarray", reason="SKIPPED: no xarray (python3-xarray)")
    cube = xr.DataArray(da.from_array(STACK.transpose(1, 0, 2), chunks=(64, 1, 64)),
                        dims=("y", "t", "x"))
    assert (pellwick.dask.threshold(cube, dims=("y", "x"))
            == pellwick.threshold_cooccurrence_entropy(STACK, stack=True))
    with pytest.raises(ValueError, match="dims="):
        pellwick.dask.threshold(cube, dims=("y", "z"))

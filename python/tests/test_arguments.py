"""Hostile arguments, one table per kind: each refused with its exception and
words that say why; and odd but sound ones, taken as their plain equivalents."""

import os
import re
import subprocess
import sys

import numpy as np
import pytest
from numpy.lib.stride_tricks import as_strided

import pellwick

IMAGE = np.arange(16, dtype=np.uint8).reshape(4, 4)
PLANES = np.stack([IMAGE, IMAGE.T, IMAGE[::-1]])


@pytest.mark.parametrize("image, kwargs, error, words", [
    # Samples without gray levels.
    (np.zeros((4, 4), bool), {}, TypeError, "boolean"),
    (np.zeros((4, 4), complex), {}, TypeError, "complex"),
    (np.ma.masked_array(np.zeros((4, 4), complex)), {}, TypeError, "complex"),
    (np.zeros((4, 4), object), {}, TypeError, "dtype object"),
    (np.zeros((4, 4), "U3"), {}, TypeError, "dtype <U3"),
    (np.zeros((4, 4), "datetime64[s]"), {}, TypeError, "dtype datetime64[s]"),
    # 64-bit integers that doubles, which the library bins in, cannot hold.
    (IMAGE.astype(np.int64) + (2**53 - 14), {}, ValueError, "2**53"),
    (IMAGE.astype(">i8") - 2**62, {}, ValueError, "float64"),
    (IMAGE.astype(np.uint64) + np.uint64(2**64 - 16), {}, ValueError, "2**53"),
    (np.ma.masked_array(IMAGE.astype(np.int64) + 2**60, mask=IMAGE == 3), {}, ValueError,
     "2**53"),
    # Shapes.
    (np.arange(10, dtype=np.uint8), {}, ValueError, "mask="),
    (np.uint8(7), {}, ValueError, "0 dimensions"),
    (np.zeros((4, 4, 3), np.float32), {}, TypeError, "rgb2gray"),
    (np.zeros((4, 4, 4), np.int16), {}, TypeError, "uint8 or uint16"),
    (np.zeros((5, 4, 6), np.uint8), {}, ValueError, "stack=True"),
    (np.zeros((2, 2, 2, 2), np.uint8), {"stack": True}, ValueError, "4 dimensions"),
    (np.zeros((0, 4), np.uint8), {}, ValueError, "empty"),
    (np.zeros((4, 0), np.float32), {}, ValueError, "empty"),
    (np.zeros((3, 0, 4), np.uint16), {"stack": True}, ValueError, "empty"),
    # Masks.
    (IMAGE, {"mask": np.ones((4, 5), bool)}, ValueError, "shape"),
    (IMAGE, {"mask": np.ones(16, bool)}, ValueError, "shape"),
    (PLANES, {"stack": True, "mask": np.ones((3, 4, 4), bool)}, ValueError, "shape"),
    (IMAGE, {"mask": np.full((4, 4), "x")}, TypeError, "the mask has dtype <U1"),
    (IMAGE, {"mask": np.ones((4, 4), complex)}, TypeError, "the mask has dtype complex128"),
    (IMAGE, {"mask": np.full((4, 4), np.nan)}, ValueError, "NaN"),
])
def test_images_and_masks_refused(image, kwargs, error, words):
    for function in (pellwick.threshold_cooccurrence_entropy, pellwick.cooccurrence,
                     pellwick.scores):
        with pytest.raises(error, match=re.escape(words)):
            function(image, **kwargs)


@pytest.mark.parametrize("start, end, error, words", [
    # The library judges the levels...
    (-1, 255, ValueError, "0..255"),
    (0, 256, ValueError, "0..255"),
    (5, 4, ValueError, "start <= end"),
    # ...of the integers that reach it unchanged.
    (0, 2**32, ValueError, "end 4294967296 does not fit"),
    (2**32 + 5, 10, ValueError, "start 4294967301 does not fit"),
    (0, 2**63, ValueError, "does not fit"),
    (-2**31 - 1, 255, ValueError, "does not fit"),
    (0, np.int64(2**40), ValueError, "does not fit"),
    (2.0, 255, TypeError, "start is 2.0, not an integer"),
    (0, float("nan"), TypeError, "not an integer"),
    (np.float64(3), 255, TypeError, "not an integer"),
    (None, 255, TypeError, "start is None, not an integer"),
    ("3", 255, TypeError, "not an integer"),
    (0, True, TypeError, "not an integer"),
])
def test_candidate_ranges_refused(start, end, error, words):
    m = pellwick.cooccurrence(IMAGE)
    for function in (pellwick.choose, pellwick.select):
        with pytest.raises(error, match=re.escape(words)):
            function(m, start, end)


@pytest.mark.parametrize("call, error, words", [
    (lambda: pellwick.select(np.zeros((255, 256), np.int64)), ValueError, "256 x 256"),
    (lambda: pellwick.select(np.zeros((256, 256), np.float64)), TypeError, "integer counts"),
    (lambda: pellwick.choose(np.zeros((256, 256), bool)), TypeError, "integer counts"),
    (lambda: pellwick.select(np.full((256, 256), 2**31, np.int64)), ValueError, "32-bit"),
    (lambda: pellwick.choose(np.ma.masked_array(np.zeros((256, 256), np.int64),
                                                mask=np.eye(256, dtype=bool))),
     ValueError, "masked cells"),
    (lambda: pellwick.scores(np.ma.masked_array(np.ones((256, 256), np.int32), mask=True)),
     ValueError, "masked cells"),
    (lambda: pellwick.scores(np.zeros((256, 256), np.int64), mask=np.ones((256, 256), bool)),
     ValueError, "not cells of a matrix"),
    (lambda: pellwick.gray(np.zeros((4, 4), np.uint8)), ValueError, "gray() takes"),
    (lambda: pellwick.gray(np.zeros((4, 4, 3), np.float64)), TypeError, "img_as_uint"),
    (lambda: pellwick.gray(np.zeros((4, 4, 3), bool)), ValueError, "gray() takes"),
    (lambda: pellwick.gray(np.zeros((4, 4, 2), np.uint8)), ValueError, "gray() takes"),
    (lambda: pellwick.gray(np.zeros((0, 4, 3), np.uint8)), ValueError, "empty"),
])
def test_matrices_and_colour_refused(call, error, words):
    with pytest.raises(error, match=re.escape(words)):
        call()


@pytest.mark.parametrize("code, words", [
    ("import platform; platform.machine = lambda: 'riscv64'; import pellwick",
     ["linux-riscv64", "holds: linux-", "PELLWICK_LIBRARY=FILE"]),
    ("PELLWICK_LIBRARY=/nonexistent/libpellwick.so",
     ["/nonexistent/libpellwick.so", "cannot be loaded"]),
    ("PELLWICK_LIBRARY={folder}", ["{folder}", "cannot be loaded"]),
    ("PELLWICK_LIBRARY={folder}/text.so", ["{folder}/text.so", "cannot be loaded"]),
    ("PELLWICK_LIBRARY={numpy}", ["{numpy}", "not pellwick's native library", "pellwick_"]),
])
def test_a_bad_library_is_one_import_error(code, words, tmp_path):
    """Run in a fresh interpreter, as the library is loaded once, on import."""
    places = {"folder": str(tmp_path), "numpy": np.core._multiarray_umath.__file__}
    (tmp_path / "text.so").write_text("not a library\n")
    if code.startswith("PELLWICK_LIBRARY="):
        code = (f"import os; os.environ['PELLWICK_LIBRARY'] = "
                f"{code.split('=', 1)[1].format(**places)!r}; import pellwick")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env={k: v for k, v in os.environ.items() if k != "PELLWICK_LIBRARY"})
    assert run.returncode != 0
    last = run.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: "), run.stderr
    for word in words:
        assert word.format(**places) in last


CAMERA_LIKE = (np.arange(60 * 50).reshape(60, 50) * 7919 % 251).astype(np.uint8)
OVERLAPPING = as_strided(CAMERA_LIKE, (100, 50), (25, 1))  # rows half over each other
FAR_APART = as_strided(np.resize(CAMERA_LIKE, 2**22), (3, 50), (2**20 + 3, 1))


def level_pairs(image, **kwargs):
    """What every entry makes of an image: its matrix, scores and marked pixels."""
    t = pellwick.threshold_cooccurrence_entropy(image, **kwargs)
    return (pellwick.cooccurrence(image, **kwargs), pellwick.scores(image, **kwargs)[0],
            np.asarray(image) > t)


@pytest.mark.parametrize("odd, plain, kwargs", [
    (CAMERA_LIKE.astype(np.float16), CAMERA_LIKE.astype(np.float32), {}),
    (CAMERA_LIKE.astype(">f8"), CAMERA_LIKE.astype(np.float64), {}),
    ((CAMERA_LIKE.astype(np.int64) * -1000).astype(">i8"), CAMERA_LIKE.astype(np.int32) * -1000,
     {}),
    (CAMERA_LIKE.astype(np.uint64) * 16_000_000, CAMERA_LIKE.astype(np.uint32) * 16_000_000,
     {}),
    (np.broadcast_to(CAMERA_LIKE[:1], (40, 50)), np.repeat(CAMERA_LIKE[:1], 40, axis=0), {}),
    (OVERLAPPING, OVERLAPPING.copy(), {}),
    (FAR_APART, FAR_APART.copy(), {}),
    (np.ma.masked_array(CAMERA_LIKE), CAMERA_LIKE, {}),
    (np.ma.masked_array(CAMERA_LIKE, mask=np.ma.nomask), CAMERA_LIKE, {"mask": np.ma.nomask}),
    (CAMERA_LIKE, CAMERA_LIKE, {"mask": np.ones((60, 50), np.float32)}),
])
def test_odd_arguments_are_their_plain_equivalents(odd, plain, kwargs):
    for got, expected in zip(level_pairs(odd, **kwargs), level_pairs(plain)):
        np.testing.assert_array_equal(got, expected)


def test_numpy_integers_are_levels():
    m = pellwick.cooccurrence(CAMERA_LIKE)
    assert pellwick.choose(m, np.uint8(3), np.int64(100)) == pellwick.choose(m, 3, 100)
    assert pellwick.choose(m, np.uint8(3), np.int64(100)).level != pellwick.select(m)


@pytest.mark.parametrize("image, kwargs", [
    (np.full((6, 5), np.nan), {}),
    (np.full((6, 5), np.inf, np.float32), {}),
    (np.array([[np.nan, -np.inf], [np.nan, 4.0]]), {}),
    (CAMERA_LIKE, {"mask": np.zeros((60, 50), bool)}),
    (np.ma.masked_array(CAMERA_LIKE.astype(np.int64) - 2**62, mask=True), {}),
])
def test_nothing_counted_marks_nothing(image, kwargs):
    t = pellwick.threshold_cooccurrence_entropy(image, **kwargs)
    assert not (np.asarray(image) > t).any()
    assert not pellwick.choose(pellwick.cooccurrence(image, **kwargs)).found

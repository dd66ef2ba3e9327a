"""The options of the method as Python passes them, colour, the choice's
warnings and the object masks; what the library answers for each option is
held by the conformance corpus (test_conformance.py)."""

import re
import warnings

import numpy as np
import pytest
import skimage.data

import pellwick

RNG = np.random.default_rng(7)
TWO_CLASSES = np.where(np.arange(64)[None, :] < 32, 80, 170) + np.zeros((64, 1))
NOISY = np.clip(TWO_CLASSES + RNG.normal(0, 40, (64, 64)), 0, 255).astype(np.uint8)
CLEAN = skimage.data.camera()  # a margin of 0.79
RGB16 = (RNG.integers(0, 4096, (40, 30, 3)) * np.array([1, 9, 15])).astype(np.uint16)
RGB8 = (RGB16 >> 8).astype(np.uint8)
DEEP = (NOISY.astype(np.uint16) * 200 + 7)


def quiet(function, *args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", pellwick.PellwickWarning)
        return function(*args, **kwargs)


@pytest.mark.parametrize("kwargs, error, words", [
    ({"values": "p5"}, ValueError, "'pLO..pHI'"),
    ({"values": "px..p9"}, ValueError, "'pLO..pHI'"),
    ({"values": "all"}, ValueError, "'full'"),
    ({"values": (1,)}, TypeError, "(lo, hi)"),
    ({"values": 5}, TypeError, "(lo, hi)"),
    ({"values": (True, 3)}, TypeError, "not a number"),
    ({"values": ("1", 3)}, TypeError, "not a number"),
    ({"values": (3, 1)}, ValueError, "values=(3, 1): "),
    ({"values": (0, np.inf)}, ValueError, "values=(0, inf): "),
    ({"values": "p50..p10"}, ValueError, "values='p50..p10': "),
    ({"values": "p0..p101"}, ValueError, "values='p0..p101': "),
    ({"gray": "srgb"}, ValueError, "'bt709'"),
    ({"gray": None}, ValueError, "'bt601'"),
    ({"prefilter": "median5"}, ValueError, "'median3'"),
    ({"stack": "both"}, ValueError, "'separate'"),
])
def test_options_refused(kwargs, error, words):
    image = DEEP.astype(np.float32) if kwargs.get("values") == "full" else DEEP
    for function in (pellwick.threshold_cooccurrence_entropy, pellwick.choose,
                     pellwick.objects, pellwick.histogram):
        with pytest.raises(error, match=re.escape(words)):
            quiet(function, image, **kwargs)


def test_options_reach_the_library():
    """Each option changes the answer, as the library's own call gives it."""
    t = quiet(pellwick.threshold_cooccurrence_entropy, DEEP)
    assert t.dtype == np.uint16
    for kwargs in ({"values": "full"}, {"values": (0, 60000)}, {"values": "p10..p90"},
                   {"prefilter": "median3"}):
        assert quiet(pellwick.threshold_cooccurrence_entropy, DEEP, **kwargs) != t
    assert quiet(pellwick.threshold_cooccurrence_entropy, DEEP, values="own") == t
    assert quiet(pellwick.threshold_cooccurrence_entropy, DEEP, values="p0..p100") == t
    with pytest.raises(ValueError, match="values='full': "):
        quiet(pellwick.choose, DEEP.astype(np.float64), values="full")


@pytest.mark.parametrize("rule, channel", [("red", 0), ("green", 1), ("blue", 2)])
@pytest.mark.parametrize("layout", [
    lambda a: a,
    lambda a: np.dstack([a, np.full(a.shape[:2], 65535, a.dtype)]),   # alpha is ignored
    lambda a: np.asfortranarray(a),
    lambda a: np.ascontiguousarray(a[:, ::-1])[:, ::-1],               # a view, columns reversed
    lambda a: np.ascontiguousarray(np.pad(a, ((0, 0), (0, 2), (0, 0))))[:, :-2],
])
@pytest.mark.parametrize("colour", [RGB8, RGB16], ids=["rgb8", "rgb16"])
def test_colour_by_one_channel_is_that_channel(colour, layout, rule, channel):
    """A gray rule of one channel gives the level of that channel thresholded as gray."""
    image = layout(colour)
    plane = np.ascontiguousarray(colour[..., channel])
    assert (quiet(pellwick.threshold_cooccurrence_entropy, image, gray=rule)
            == quiet(pellwick.threshold_cooccurrence_entropy, plane))
    if colour.dtype == np.uint8:
        np.testing.assert_array_equal(pellwick.gray(image, gray=rule), plane)


def test_colour_gray_is_the_thresholds_and_masked_pixels_count_not():
    t = quiet(pellwick.threshold_cooccurrence_entropy, RGB8)
    assert t == quiet(pellwick.threshold_cooccurrence_entropy, pellwick.gray(RGB8))
    outside = np.zeros(RGB16.shape, bool)
    outside[:20, :, 1] = True  # one channel masked: the pixel is out
    masked = np.ma.masked_array(RGB16, mask=outside)
    rows = np.arange(40)[:, None] >= 20
    assert (quiet(pellwick.choose, masked, gray="bt709")
            == quiet(pellwick.choose, RGB16, gray="bt709", mask=rows | np.zeros((1, 30), bool)))
    stack = np.stack([RGB8, RGB8[::-1]])
    assert (quiet(pellwick.threshold_cooccurrence_entropy, stack, stack=True)
            == quiet(pellwick.threshold_cooccurrence_entropy, np.stack([pellwick.gray(p)
                                                                        for p in stack]),
                     stack=True))


@pytest.mark.parametrize("image, kwargs, warning, words", [
    (NOISY, {}, pellwick.FragileThresholdWarning, "margin 0.08"),
    (np.full((5, 5), 9, np.uint16), {}, pellwick.NoThresholdWarning, "same level"),
    (np.full((5, 5), np.nan), {}, pellwick.NoThresholdWarning, "no pixel"),
    (CLEAN, {"mask": np.zeros(CLEAN.shape, bool)}, pellwick.NoThresholdWarning, "no pixel"),
    (np.stack([CLEAN, np.full(CLEAN.shape, 3, np.uint8)]), {"stack": "separate"},
     pellwick.NoThresholdWarning, "of plane 1"),
])
def test_choices_that_need_a_second_look_warn(image, kwargs, warning, words):
    for function in (pellwick.threshold_cooccurrence_entropy, pellwick.choose,
                     pellwick.objects):
        with pytest.warns(warning, match=re.escape(words)) as caught:
            function(image, **kwargs)
        assert all(w.filename == __file__ for w in caught)  # the caller's line


def test_a_decisive_choice_is_quiet_and_whole():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        c = pellwick.choose(CLEAN)
        t = pellwick.threshold_cooccurrence_entropy(CLEAN)
    assert c.found and c.reason == "found" and not c.fragile and c.margin > 0.33
    assert c.value == t and c.level == t and c.values == (0.0, 255.0)
    assert c.plateau[0] <= c.level <= c.plateau[1] and c.scores[c.level] == c.score
    level, score, found = c
    assert (level, score, found) == (c.level, c.score, c.found)
    assert c == pellwick.choose(CLEAN.copy()) and c != pellwick.choose(CLEAN, 0, 100)


def test_separate_planes_are_each_planes_own():
    stack = np.stack([DEEP, DEEP // 3 + 900, DEEP[::-1] * 2])
    each = [quiet(pellwick.threshold_cooccurrence_entropy, p) for p in stack]
    together = quiet(pellwick.threshold_cooccurrence_entropy, stack, stack="separate")
    assert together.dtype == np.uint16 and list(together) == each
    inside = np.ones(stack.shape, bool)
    inside[1, :10] = False  # a mask of its own for one plane
    masked = np.ma.masked_array(stack, mask=~inside)
    alone = quiet(pellwick.threshold_cooccurrence_entropy, stack[1], mask=inside[1])
    assert quiet(pellwick.threshold_cooccurrence_entropy, masked, stack="separate")[1] == alone
    assert quiet(pellwick.threshold_cooccurrence_entropy, stack, stack="pooled") not in each


@pytest.mark.parametrize("image, kwargs", [
    (DEEP, {}),
    (DEEP, {"mask": np.arange(64)[:, None] < 40 + np.zeros((1, 64), bool)}),
    (np.where(NOISY > 200, np.nan, NOISY / 7.0), {}),
    (np.stack([DEEP, DEEP // 2]), {"stack": True}),
])
@pytest.mark.parametrize("side", ["bright", "dark"])
def test_objects_are_the_threshold_applied(image, kwargs, side):
    t = quiet(pellwick.threshold_cooccurrence_entropy, image, **kwargs)
    counted = np.isfinite(image) & kwargs.get("mask", True)
    expected = counted & ((image > t) if side == "bright" else (image <= t))
    np.testing.assert_array_equal(quiet(pellwick.objects, image, side=side, **kwargs), expected)


def test_histogram_and_levels_are_the_librarys_counting():
    counts, values = pellwick.histogram(DEEP)
    levels = pellwick.levels(DEEP)
    assert levels.shape == DEEP.shape and counts.sum() == DEEP.size
    np.testing.assert_array_equal(counts, np.bincount(levels.ravel(), minlength=256))
    np.testing.assert_array_equal(values, pellwick.scores(DEEP)[1])
    assert values.dtype == np.uint16 and values[-1] == DEEP.max()
    assert (pellwick.levels(DEEP, values="full") == DEEP // 256).all()


def test_frames_counted_over_one_range_add_up():
    frames = [DEEP, DEEP[::-1] // 2 + 3000, DEEP.T]
    total = sum(pellwick.cooccurrence(f, values=(0, 20000)) for f in frames)
    stack = np.stack(frames)
    np.testing.assert_array_equal(total, pellwick.cooccurrence(stack, stack=True,
                                                               values=(0, 20000)))
    pooled = quiet(pellwick.choose, stack, stack=True, values=(0, 20000))
    summed = quiet(pellwick.choose, total)
    assert (summed.level, summed.score, summed.found) == (pooled.level, pooled.score,
                                                          pooled.found)
    np.testing.assert_array_equal(summed.scores, pooled.scores)
    assert summed.margin is None and summed.value is None  # a matrix alone has neither


@pytest.mark.parametrize("rule, expected", [("red", 10), ("green", 200), ("blue", 30)])
def test_flat_colour_gives_its_gray_by_the_rule_asked(rule, expected):
    flat = np.zeros((5, 6, 3), np.uint8) + np.array([10, 200, 30], np.uint8)
    for image, scale in ((flat, 1), (flat.astype(np.uint16) * 257, 257)):
        t = quiet(pellwick.threshold_cooccurrence_entropy, image, gray=rule)
        assert t == expected * scale and t.dtype == image.dtype

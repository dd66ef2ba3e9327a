"""The package as installed, on real photographs, against pellwick's other front ends."""

import os
import shutil
import subprocess
import threading
from pathlib import Path

import numpy as np
import pytest
import skimage.data
from skimage.feature import graycomatrix

import pellwick
from pnm_levels import read_pnm

ROOT = Path(__file__).resolve().parents[2]
DATA = Path(skimage.data.__file__).parent
JAVA = os.environ.get("JAVA") or shutil.which("java")
JAR = os.environ.get("PELLWICK_JAR")
TOOL = os.environ.get("PELLWICK") or str(ROOT / "build" / "cli" / "pellwick")
TO_PNM = ROOT / "capi" / "tests" / "ToPnm.java"
# Java makes the reference pixels (ToPnm.java); the native tool prints the reference levels.
needs_tool = pytest.mark.skipif(not (JAVA and os.path.isfile(TOOL)),
                                reason="SKIPPED: no JAVA, or no PELLWICK (the build's command-line tool)")
needs_jar = pytest.mark.skipif(not (JAR and os.path.isfile(JAR)),
                               reason="SKIPPED: no PELLWICK_JAR (the build's jar)")


@pytest.fixture(scope="module")
def images(tmp_path_factory):
    """name -> (file the tool reads, the pixels it reads, as NumPy's array)."""
    if not JAVA:
        pytest.skip("SKIPPED: no JAVA (it reads the files for the reference pixels)")
    work = tmp_path_factory.mktemp("images")
    files = {name: DATA / f"{name}.png" for name in ("camera", "moon", "astronaut", "coffee")}
    files["sample"] = ROOT / "examples" / "sample.png"
    for name, (offset, scale) in {"deep12": (1000, 11), "deep16": (0, 257)}.items():
        files[name] = work / f"{name}.png"
        subprocess.run([JAVA, str(TO_PNM), "--deepen", str(DATA / "camera.png"), str(files[name]),
                        str(offset), str(scale)], check=True)
    out = {}
    for name, path in files.items():
        pnm = work / f"{name}.pnm"
        subprocess.run([JAVA, str(TO_PNM), str(path), str(pnm)], check=True)
        out[name] = (path, read_pnm(pnm))
    return out


def tool_level(path):
    """The level in the image's units that the command-line tool `pellwick` prints."""
    line = subprocess.run([TOOL, str(path)], check=True, capture_output=True,
                          text=True).stdout
    return int(line.split(": threshold ")[1].split()[0])


def python_threshold(pixels):
    return pellwick.threshold_cooccurrence_entropy(
        pellwick.gray(pixels) if pixels.ndim == 3 else pixels)


@needs_tool
@pytest.mark.parametrize("name", ["camera", "moon", "astronaut", "coffee", "sample", "deep12",
                                  "deep16"])
def test_the_level_is_the_command_line_tools(images, name):
    path, pixels = images[name]
    t = python_threshold(pixels)
    assert t == tool_level(path)
    assert t.dtype == (np.uint16 if name.startswith("deep") else np.uint8)


IJ = os.environ.get("IJ_JAR")
IMAGEJ_PLUGIN = os.environ.get("PELLWICK_IMAGEJ_JAR")
XVFB = shutil.which("xvfb-run")


def imagej_level(path, work):
    """The level in the image's units that the ImageJ plugin puts in the Results table."""
    plugins = work / "plugins"
    plugins.mkdir(exist_ok=True)
    shutil.copy(IMAGEJ_PLUGIN, plugins / "pellwick_imagej.jar")
    out = work / f"{path.stem}.level"
    macro = work / "level.ijm"
    macro.write_text(f'open("{path}");\n'
                     'run("Co-occurrence Entropy Threshold...", "objects=bright show");\n'
                     f'File.saveString(d2s(getResult("Level", nResults - 1), 0), "{out}");\n')
    subprocess.run(["timeout", "120", XVFB, "-a", JAVA, f"-Dplugins.dir={work}", "-cp", IJ,
                    "ij.ImageJ", "-batch", str(macro)], cwd=work, capture_output=True, check=False)
    return int(out.read_text().strip())


@needs_tool
@needs_jar
@pytest.mark.skipif(not (IJ and IMAGEJ_PLUGIN and XVFB),
                    reason="SKIPPED: no IJ_JAR, PELLWICK_IMAGEJ_JAR or xvfb-run (ImageJ, headless)")
@pytest.mark.parametrize("name", ["camera", "deep12"])
def test_every_front_end_gives_a_file_the_same_level(images, name, tmp_path):
    path, pixels = images[name]
    levels = {
        "python (the C interface)": int(python_threshold(pixels)),
        "pellwick (the command-line tool)": tool_level(path),
        "the Java API": int(subprocess.run([JAVA, "-cp", JAR, str(Path(__file__).parent / "Levels.java"),
                                            str(path)], check=True, capture_output=True,
                                           text=True).stdout),
        "the ImageJ plugin": imagej_level(path, tmp_path),
    }
    assert len(set(levels.values())) == 1, levels


def test_floats_give_the_levels_of_their_integers():
    # Bins over min..max in doubles: an image's values as floats are binned
    # alike, and the threshold marks the same pixels.
    image = skimage.data.camera().astype(np.uint16) * 13 + 500
    t = pellwick.threshold_cooccurrence_entropy(image)
    for dtype in (np.float32, np.float64, np.int32, np.int64, np.uint32):
        as_type = image.astype(dtype)
        u = pellwick.threshold_cooccurrence_entropy(as_type)
        assert u.dtype == dtype
        np.testing.assert_array_equal(as_type > u, image > t)
    halves = image.astype(np.float32) / 2
    np.testing.assert_array_equal(halves > pellwick.threshold_cooccurrence_entropy(halves),
                                  image > t)
    # NaN and infinite pixels are left out of every pair, not binned.
    holes = image.astype(np.float32)
    holes[::7, ::5] = np.nan
    holes[3::11, 2::13] = np.inf
    finite = np.isfinite(holes)
    assert pellwick.threshold_cooccurrence_entropy(holes) == \
        pellwick.threshold_cooccurrence_entropy(np.where(finite, holes, 500), mask=finite)


def pairs_counted_plainly(levels, inside):
    counts = np.zeros((256, 256), dtype=np.int64)
    both_right = inside[:, :-1] & inside[:, 1:]
    both_down = inside[:-1, :] & inside[1:, :]
    np.add.at(counts, (levels[:, :-1][both_right], levels[:, 1:][both_right]), 1)
    np.add.at(counts, (levels[:-1, :][both_down], levels[1:, :][both_down]), 1)
    return counts


def test_cooccurrence_is_scikit_images_two_angles_summed_and_masks_keep_pairs_inside():
    image = skimage.data.camera()
    glcm = graycomatrix(image, [1], [0, np.pi / 2], levels=256)
    ours = pellwick.cooccurrence(image)
    np.testing.assert_array_equal(ours, glcm[:, :, 0, 0] + glcm[:, :, 0, 1])
    assert ours.dtype == np.int64 and ours.shape == (256, 256)

    yy, xx = np.mgrid[:image.shape[0], :image.shape[1]]
    inside = (yy - 200) ** 2 + (xx - 260) ** 2 < 150 ** 2
    counted = pairs_counted_plainly(image, inside)
    np.testing.assert_array_equal(pellwick.cooccurrence(image, mask=inside), counted)
    assert pellwick.threshold_cooccurrence_entropy(image, mask=inside) == pellwick.select(counted)
    assert pellwick.threshold_cooccurrence_entropy(image, mask=inside.astype(np.uint8) * 7) == \
        pellwick.select(counted)


def test_stacks_pool_their_planes_pairs():
    planes = np.stack([skimage.data.camera(), skimage.data.moon()[:512, :512],
                       skimage.data.camera()[::-1]])
    pooled = sum(pellwick.cooccurrence(p) for p in planes)
    np.testing.assert_array_equal(pellwick.cooccurrence(planes, stack=True), pooled)
    assert pellwick.threshold_cooccurrence_entropy(planes, stack=True) == pellwick.select(pooled)


def test_masked_arrays_count_only_their_unmasked_pixels():
    image = skimage.data.camera()
    yy, xx = np.mgrid[:image.shape[0], :image.shape[1]]
    disc = (yy - 200) ** 2 + (xx - 260) ** 2 < 150 ** 2
    band = xx > 100
    hidden = np.ma.masked_array(image, mask=~disc)
    for masked, kwargs, inside in [
        (hidden, {}, disc),
        (hidden, {"mask": band}, disc & band),  # inside both
        (np.ma.masked_array(image, mask=np.zeros_like(disc)), {"mask": band}, band),
        (np.ma.masked_array(image, mask=np.ma.nomask), {}, np.ones_like(disc)),
        (np.ma.masked_array(np.stack([image] * 3), mask=np.stack([~disc] * 3)),
         {"stack": True}, np.stack([disc] * 3)),
    ]:
        counted = sum(pairs_counted_plainly(level, keep)
                      for level, keep in zip(np.reshape(masked.data, (-1,) + disc.shape),
                                             np.reshape(inside, (-1,) + disc.shape)))
        np.testing.assert_array_equal(pellwick.cooccurrence(masked, **kwargs), counted)
        assert pellwick.threshold_cooccurrence_entropy(masked, **kwargs) == pellwick.select(counted)
        np.testing.assert_array_equal(pellwick.scores(masked, **kwargs)[0],
                                      pellwick.scores(counted)[0])

    # Planes masked each their own way: pairs within a plane, binned over the
    # values that count in all of them. Levels v are binned back to v, and the
    # hidden pixels hold values that would widen the range.
    levels = np.stack([np.clip(image, 0, 200), np.clip(image.T, 60, 255),
                       np.clip(skimage.data.moon()[:512, :512], 30, 220)])
    inside = np.stack([disc, band, disc.T | band.T])
    levels[0, 200, 260], levels[1, 300, 300] = 0, 255  # inside, the extremes
    deep = levels.astype(np.uint16) * 100 + 1000
    deep[~inside] = 0
    deep[1][~inside[1]] = 65535
    masked = np.ma.masked_array(deep, mask=~inside)
    pooled = sum(pairs_counted_plainly(lv, keep) for lv, keep in zip(levels, inside))
    np.testing.assert_array_equal(pellwick.cooccurrence(masked, stack=True), pooled)
    t = pellwick.threshold_cooccurrence_entropy(masked, stack=True)
    np.testing.assert_array_equal((deep > t)[inside], (levels > pellwick.select(pooled))[inside])

    rgb = np.ma.masked_array(skimage.data.astronaut(), mask=False)
    rgb[10, 20, 1] = np.ma.masked
    rgb[30, 40, 3:] = np.ma.masked  # no alpha: nothing to hide
    gray = pellwick.gray(rgb)
    assert isinstance(gray, np.ma.MaskedArray)
    np.testing.assert_array_equal(np.argwhere(np.ma.getmaskarray(gray)), [[10, 20]])
    np.testing.assert_array_equal(gray.data, pellwick.gray(rgb.data))


def test_64_bit_integers_are_binned_exactly():
    # Integers are binned as the doubles they convert to, so the levels of
    # v + offset are those of v wherever doubles hold every value: up to 2**53
    # in magnitude (beyond, the package refuses them).
    levels = skimage.data.camera().astype(np.int64) * 3
    plain = pellwick.cooccurrence(levels)
    t_plain = pellwick.threshold_cooccurrence_entropy(levels)
    for dtype, offset in [(np.int64, 2**53 - levels.max()), (np.int64, -2**53),
                          (np.int64, 2**31 - 200), (np.int64, -2**31),
                          (np.uint64, 2**32 - 1 - levels.max()), (np.uint64, 2**40)]:
        image = (levels + offset).astype(dtype)
        np.testing.assert_array_equal(pellwick.cooccurrence(image), plain)
        t = pellwick.threshold_cooccurrence_entropy(image)
        assert t.dtype == dtype and int(t) - offset == t_plain
        _, values = pellwick.scores(image)
        assert values.dtype == dtype and int(values[-1]) == int(image.max())


def test_scores_select_and_choose_agree():
    image = skimage.data.camera()
    m = pellwick.cooccurrence(image)
    s, values = pellwick.scores(image)
    s2, _ = pellwick.scores(m)
    np.testing.assert_array_equal(s, s2)
    np.testing.assert_array_equal(values, np.arange(256))
    c = pellwick.choose(m)
    assert c.found and c.level == int(np.argmax(s)) and c.score == s[c.level]
    assert pellwick.select(m, 0, 100) == int(np.argmax(s[:101]))
    deep = image.astype(np.uint16) * 16 + 7
    s16, v16 = pellwick.scores(deep)
    assert v16.dtype == np.uint16 and v16[-1] == deep.max()
    assert v16[int(np.argmax(s16))] == pellwick.threshold_cooccurrence_entropy(deep)


def test_views_and_strides_give_the_level_of_their_copy():
    image = skimage.data.camera()
    deep = image.astype(np.uint16) * 9
    views = [image[40:300, 17:450], image[:, ::2], image.T, image[::-1], image[::-1, ::-1],
             deep[5:, :-3], deep.T, np.asfortranarray(image), deep.astype(">u2")]
    for view in views:
        assert pellwick.threshold_cooccurrence_entropy(view) == \
            pellwick.threshold_cooccurrence_entropy(np.ascontiguousarray(view))
        np.testing.assert_array_equal(pellwick.cooccurrence(view),
                                      pellwick.cooccurrence(np.ascontiguousarray(view)))


@pytest.mark.parametrize("image, found", [
    (np.full((40, 30), 117, np.uint8), False),
    (np.full((40, 30), 3000, np.uint16), False),
    (np.full((5, 5), -2.5, np.float32), False),
    (np.array([[9]], np.uint8), False),
    (np.array([[5, 5, 200, 200, 5, 200]], np.uint8), True),
    (np.array([[5], [5], [200], [200]], np.uint16), True),
])
def test_flat_and_tiny_images(image, found):
    t = pellwick.threshold_cooccurrence_entropy(image)
    assert pellwick.choose(pellwick.cooccurrence(image)).found == found
    if not found:
        assert t == image.flat[0]  # a flat image's threshold is its value
    else:
        assert image.min() <= t < image.max()


def test_gray_is_the_bt601_rule_and_ignores_alpha():
    rgb = skimage.data.astronaut()
    r, g, b = (rgb[..., k].astype(np.int64) for k in range(3))
    expected = (299 * r + 587 * g + 114 * b + 500) // 1000
    np.testing.assert_array_equal(pellwick.gray(rgb), expected)
    rgba = np.dstack([rgb, np.arange(rgb.shape[0] * rgb.shape[1]).reshape(rgb.shape[:2]) % 256])
    np.testing.assert_array_equal(pellwick.gray(rgba.astype(np.uint8)), expected)


def test_threads_get_the_levels_of_one():
    images = [skimage.data.camera(), skimage.data.moon(),
              skimage.data.camera().astype(np.uint16) * 3, skimage.data.coins()]
    expected = [pellwick.threshold_cooccurrence_entropy(i) for i in images]
    got = [[] for _ in range(8)]

    def work(k):
        for n in range(50):
            got[k].append(pellwick.threshold_cooccurrence_entropy(images[(k + n) % 4]))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k in range(8):
        assert got[k] == [expected[(k + n) % 4] for n in range(50)]

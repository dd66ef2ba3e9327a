"""One image's outputs: the formats, the masks' pixels, the levels in the
image's units (values, gray, dark, range, pages, stack), no threshold, JSON,
resolution, plots and the comparison image; the levels expected are the
library's own on the same pixels (the Python package)."""

import json
import re
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest

import images as im
from conftest import SAMPLE

SAMPLE_PIXELS = np.array(im.Image.open(SAMPLE))


def deep(hot=0):
    """A 16-bit gray image: two regions of noise in 1032..3047, and optionally one hot pixel."""
    rng = np.random.default_rng(7)
    a = np.where(np.arange(80) < 40, 2700, 1500)[None, :] + rng.normal(0, 150, (60, 80))
    a = np.clip(a, 1032, 3047).astype(np.uint16)
    if hot:
        a[5, 5] = hot
    return a


def number(x):
    return str(int(x)) if float(x).is_integer() else repr(float(x))


@pytest.mark.parametrize("output,fmt", [("o.png", "PNG"), ("o.TIF", "TIFF"), ("o.tiff", "TIFF"), ("o.bmp", "BMP"),
                                        ("o.gif", "GIF"), ("noextension", "PNG")])
def test_the_outputs_extension_picks_its_format(tool, d, sample, output, fmt):
    run = tool("in.png", output)
    assert run.status == 0, run
    with im.Image.open(d / output) as mask:
        assert mask.format == fmt
    assert np.array_equal(im.objects(d / output)[0], SAMPLE_PIXELS > 152)


def test_standard_streams_and_dark_objects(tool, d, sample):
    run = tool("--dark", "-", "-", stdin="in.png")
    assert run.status == 0 and run.err == "-: threshold 152\n", run
    (d / "stdout.png").write_bytes(run.raw)
    assert np.array_equal(im.objects(d / "stdout.png")[0], SAMPLE_PIXELS <= 152)


@pytest.mark.parametrize("width,height", [(1, 1), (7, 3), (8, 2), (9, 5), (17, 4), (1000, 1100)])
def test_masks_of_every_width_read_back_pixel_for_pixel(tool, d, api, width, height):
    pixels = im.noise(width, height, width * 31 + height)
    im.save(d / "n.png", pixels)
    assert tool("n.png", "m.png").status == 0
    c = api.choose(pixels)
    assert np.array_equal(im.objects(d / "m.png")[0], pixels > c.value if c.found else np.zeros_like(pixels, bool))
    with im.Image.open(d / "m.png") as mask:
        assert mask.mode == "1", "one bit a pixel"


@pytest.mark.parametrize("rule", ["bt601", "bt709", "mean", "red", "green", "blue"])
@pytest.mark.parametrize("ext", ["png", "bmp"])
def test_gray_rules_turn_colour_into_the_levels_thresholded(tool, d, api, rule, ext):
    colour = im.noise(64, 48, 5, colour=True)
    x, y = np.meshgrid(np.arange(10, 40), np.arange(48))
    colour[:, 10:40] = (np.array([0xC0, 0x20, 0x20]) + ((x * y) % 30)[..., None]).astype(np.uint8)
    im.save(d / f"c.{ext}", colour)
    level = api.choose(colour, gray=rule).level
    run = tool(f"--gray={rule}", f"c.{ext}", "m.png")
    assert run.out == f"c.{ext}: threshold {level}\n", run
    assert np.array_equal(im.objects(d / "m.png")[0], api.gray(colour, gray=rule) > level)


@pytest.mark.parametrize("values,given", [("min..max", None), ("full", "full"), ("1000..3100", (1000, 3100)),
                                          ("p0.5..p99.5", "p0.5..p99.5"), ("p0..p100", "p0..p100")])
def test_values_above_eight_bits_bin_over_the_range_asked(tool, d, api, values, given):
    image = deep(65535)
    im.save(d / "hot.png", image)
    c = api.choose(image, values=given)
    lo, hi = c.values
    run = tool("--values", values, "hot.png", "m.png")
    assert run.out == f"hot.png: threshold {number(c.value)} (bin {c.level} of {number(lo)}..{number(hi)})\n", run
    assert np.array_equal(im.objects(d / "m.png")[0], image > c.value)
    # --range in the image's units: the candidates are the bins of those values.
    bins = api.levels(np.array([[2000, 2400]], np.uint16), values=(lo, hi))[0]
    ranged = api.choose(image, int(bins[0]), int(bins[1]), values=given)
    run = tool("--values", values, "--json", "--range", "2000", "2400", "hot.png")
    assert json.loads(run.out)["level"] == ranged.value, run


def test_robust_values_ignore_a_hot_pixel(tool, d):
    im.save(d / "cool.png", deep())
    im.save(d / "hot.png", deep(65535))
    pattern = r"[a-z]+\.png: threshold (\d+) \(bin \d+ of \d+\.\.\d+\)\n"
    levels = [re.fullmatch(pattern, tool(*options, name).out)
              for options, name in ((["--values", "p0.1..p99.9"], "cool.png"), (["--values", "p0.1..p99.9"], "hot.png"),
                                    ([], "hot.png"))]
    assert all(levels), levels
    assert levels[0][1] == levels[1][1]
    assert levels[2][1] != levels[0][1], "min..max is moved by it"


def test_a_16_bit_tiff_and_png_give_the_same_levels(tool, d, api):
    image = deep()
    im.save(d / "a.png", image)
    im.tiff(d / "a.tif", image)
    c = api.choose(image)
    for name in ("a.png", "a.tif"):
        assert json.loads(tool("--json", name).out)["level"] == c.value, name


@pytest.mark.parametrize("kind,reason", [("flat 8-bit", "one gray level"), ("flat 16-bit", "one gray level"),
                                         ("one pixel", "no pairs of pixels")])
def test_no_threshold_is_an_outcome_said_everywhere(tool, d, sample, kind, reason):
    image = {"flat 8-bit": np.full((30, 40), 77, np.uint8), "flat 16-bit": np.full((30, 40), 40000, np.uint16),
             "one pixel": np.zeros((1, 1), np.uint8)}[kind]
    im.save(d / "f.png", image)
    single = tool("f.png", "m.png")
    assert single.status == 0, single
    assert single.out == f"f.png: no threshold ({reason})\n"
    assert single.err == f"pellwick: warning: f.png: no threshold ({reason})\n"
    assert not im.objects(d / "m.png")[0].any(), "all background"
    record = json.loads(tool("--json", "f.png").out)
    assert (record["found"], record["level"], record["bin"], record["reason"]) == (False, None, None, reason)
    assert tool("--strict", "f.png").status == 1
    batch = tool("--out-dir", "out", "--results", "r.tsv", "f.png", "in.png")
    assert batch.status == 0 and re.search(r"\nf\.png +none +\d+\.\d\n", batch.out), batch
    assert f"warning: f.png: no threshold ({reason})" in batch.err
    row = next(r for r in (d / "r.tsv").read_text().splitlines() if r.startswith("f.png\t")).split("\t")
    assert (row[1], row[4], row[6]) == ("", "", "false"), row
    assert tool("--out-dir", "out2", "--strict", "f.png", "in.png").status == 1


def test_each_page_of_a_tiff_gets_its_level_or_the_stack_one(tool, d, api):
    pages = [SAMPLE_PIXELS, np.full_like(SAMPLE_PIXELS, 5), im.noise(192, 128, 9)]
    im.tiff(d / "scan.tif", pages)
    run = tool("--json", "scan.tif", "m.tif")
    assert run.status == 0, run
    records = [json.loads(line) for line in run.out.splitlines()]
    masks = im.objects(d / "m.tif")
    assert len(records) == 3 and len(masks) == 3, run
    for p, (page, record, mask) in enumerate(zip(pages, records, masks)):
        c = api.choose(page)
        assert (record["input"], record["page"], record["found"]) == ("scan.tif", p + 1, c.found), record
        assert record["level"] == (c.value if c.found else None), record
        assert np.array_equal(mask, page > c.value if c.found else np.zeros_like(page, bool)), p
    assert tool("scan.tif").out.startswith("scan.tif[1]: threshold ")

    pooled = api.choose(np.stack(pages), stack=True)
    stack = tool("--stack", "scan.tif", "s.tif")
    assert stack.out == f"scan.tif: threshold {pooled.value}\n", stack
    for page, mask in zip(pages, im.objects(d / "s.tif")):
        assert np.array_equal(mask, page > pooled.value)

    png = tool("scan.tif", "m.png")
    assert png.status == 2 and not (d / "m.png").exists(), png
    png.one_line("m.png: the input has 3 pages, which only a TIFF holds")
    batch = tool("--out-dir", "out", "--format", "tif", "--results", "r.tsv", "scan.tif")
    assert batch.status == 0 and len(im.pages_of(d / "out/scan.tif")) == 3, batch
    assert [r.split("\t")[7] for r in (d / "r.tsv").read_text().splitlines()] == ["1", "2", "3"]
    batch_png = tool("--out-dir", "out2", "scan.tif")
    assert batch_png.status == 1 and "only a TIFF holds" in batch_png.err, batch_png


def test_outputs_keep_the_inputs_resolution_and_bear_the_mark(tool, d, sample):
    im.Image.open(SAMPLE).save(d / "dpi.png", dpi=(300, 300))
    for output in ("o.png", "o.tif", "c.png"):
        run = tool("--compare", output, "dpi.png") if output == "c.png" else tool("dpi.png", output)
        assert run.status == 0, run
        with im.Image.open(d / output) as written:
            assert np.allclose([float(v) for v in written.info["dpi"]], (300, 300), atol=0.01), (output, written.info)
        assert (im.software(d / output) or "").startswith("pellwick"), output


def test_plots_show_the_scores_and_the_chosen_level(tool, d, sample, api):
    scores, _ = api.scores(SAMPLE_PIXELS)
    assert tool("--plot", "p.svg", "in.png").status == 0
    svg = ElementTree.parse(d / "p.svg").getroot()
    assert "in.png: threshold 152" in "".join(svg.itertext())
    line = next(e for e in svg.iter() if e.tag.endswith("polyline"))
    y = [float(p.split(",")[1]) for p in line.get("points").split()]
    assert len(y) == 256
    for t in range(256):  # higher scores drawn higher: smaller y
        assert (y[t] >= y[152]) if scores[t] <= scores[152] else (y[t] < y[152]), t
    assert tool("--plot", "p.png", "in.png").status == 0
    plot = np.array(im.Image.open(d / "p.png").convert("RGB"))
    assert plot.shape[:2] == (520, 800)
    marker = plot[250, round(80 + (800 - 80 - 20) * 152 / 255.0)]
    assert marker[0] > 150 and marker[1] < 120, f"no marker at level 152: {marker}"
    (d / "other.png").write_bytes(SAMPLE.read_bytes())
    batch = tool("--out-dir", "out", "--plot-dir", "plots", "in.png", "other.png")
    assert batch.status == 0, batch
    assert (d / "plots/in.svg").stat().st_size > 0 and (d / "plots/other.svg").stat().st_size > 0


def test_the_comparison_image_shows_the_input_and_the_result(tool, d, sample):
    assert tool("--compare", "c.png", "in.png").status == 0
    compare = np.array(im.Image.open(d / "c.png").convert("L"))
    assert compare.shape == (128, 2 * 192 + 8)
    assert np.array_equal(compare[:, :192], SAMPLE_PIXELS)
    assert np.array_equal(compare[:, 200:] > 127, SAMPLE_PIXELS > 152)


# --- Options only the native tool has ----------------------------------------------------------

@pytest.mark.native
def test_a_mask_file_picks_the_pixels_that_count(tool, d, api):
    image = im.scene(64, 3)
    inside = np.zeros_like(image, bool)
    inside[8:40, 4:60] = True
    im.save(d / "in.png", image)
    im.save(d / "inside.png", inside.astype(np.uint8) * 255)
    c = api.choose(image, mask=inside)
    assert c.level != api.choose(image).level, "a mask that changes the level"
    run = tool("--json", "--mask", "inside.png", "in.png", "m.png")
    assert run.status == 0 and json.loads(run.out)["level"] == c.value, run
    assert np.array_equal(im.objects(d / "m.png")[0], api.objects(image, mask=inside).astype(bool))
    im.save(d / "small.png", inside[:10].astype(np.uint8))
    wrong = tool("--mask", "small.png", "in.png", "m2.png")
    assert wrong.status == 2 and not (d / "m2.png").exists(), wrong
    wrong.one_line("small.png")


@pytest.mark.native
@pytest.mark.parametrize("seed", [0, 4])
def test_median_3_filters_first(tool, d, api, seed):
    image = im.scene(64, seed)
    im.save(d / "in.png", image)
    c = api.choose(image, prefilter="median3")
    run = tool("--json", "--median", "3", "in.png", "m.png")
    assert run.status == 0 and json.loads(run.out)["level"] == c.value, run
    assert np.array_equal(im.objects(d / "m.png")[0], api.objects(image, prefilter="median3").astype(bool))
    refused = tool("--median", "5", "in.png")
    assert refused.status == 2, refused
    refused.one_line("--median")


@pytest.mark.native
def test_json_of_many_inputs_writes_no_masks(tool, d, api):
    names = [im.save(d / f"{k}.png", im.scene(48, seed)) for seed, k in enumerate("abc")]
    before = sorted(p.name for p in d.iterdir())
    run = tool("--json", *names)
    assert run.status == 0, run
    records = [json.loads(line) for line in run.out.splitlines()]
    assert [r["input"] for r in records] == names
    for name, r in zip(names, records):
        assert r["level"] == api.choose(np.array(im.Image.open(d / name))).value and r["output"] is None, r
    assert sorted(p.name for p in d.iterdir()) == before, "no masks written"


@pytest.mark.native
def test_how_decisive_the_level_is(tool, d, api):
    decisive, fragile = im.scene(64, 3), im.noise(64, 48, 1)
    im.save(d / "decisive.png", decisive)
    im.save(d / "fragile.png", fragile)
    for name, image in (("decisive.png", decisive), ("fragile.png", fragile)):
        c = api.choose(image)
        run = tool("--json", name)
        record = json.loads(run.out)
        assert record["fragile"] is bool(c.fragile) and abs(record["margin"] - c.margin) < 0.01, record
        warned = [line for line in run.err.splitlines() if "fragile" in line]
        assert len(warned) == int(bool(c.fragile)), run
        assert all(line.startswith(f"pellwick: warning: {name}: ") for line in warned), run
    assert api.choose(fragile).fragile and not api.choose(decisive).fragile, "the fixtures are what they claim"

"""Damaged and hostile files: refused in the tool's own words, the same way by
name and on standard input, never filled in, never a decoder's message;
TIFF page chains that loop, and pages by the thousand."""

import json
import os
import struct
import zlib

import numpy as np
import pytest

import images as im
from conftest import RUNNER, SAMPLE, SANITIZED


def sample_bytes():
    return SAMPLE.read_bytes()


def bit_flipped_height():
    png = bytearray(sample_bytes())
    png[8 + 8 + 7] ^= 1
    return bytes(png)


def fewer_rows():
    def edit(h):
        h[4:8] = struct.pack(">I", struct.unpack(">I", h[4:8])[0] - 56)
        return bytes(h)
    return im.edited_png(sample_bytes(), "IHDR", edit)


def flipped(offset_from_end=None, middle=False):
    def edit(data):
        data[len(data) // 2 if middle else len(data) - offset_from_end] ^= 0x5A if middle else 1
        return bytes(data)
    return edit


def wrong_ancillary_crc():
    parts = im.chunks(sample_bytes())
    png = bytearray(im.png(parts[:1] + [("tEXt", b"Comment\0hello")] + parts[1:]))
    png[8 + 25 + 8 + 13] ^= 1  # the tEXt chunk's CRC, after IHDR's 25 bytes
    return bytes(png)


def palette_png_damaged():
    rows = [[(i * 7) % 200 for i in range(y * 64, y * 64 + 64)] for y in range(48)]
    palette = bytes(v for k in range(256) for v in (k, k, k))
    ok = im.gray_png(64, 48, rows, colour=3, extra=[("PLTE", palette)])
    return im.edited_png(ok, "IDAT", flipped(2))


def one_row_more():
    """The header says 6 rows, the data holds 7; CRCs right."""
    rows = [[(x * 37 + y * 11) % 256 for x in range(8)] for y in range(7)]
    def edit(h):
        h[4:8] = struct.pack(">I", 6)
        return bytes(h)
    return im.edited_png(im.gray_png(8, 7, rows), "IHDR", edit)


# Damaged files: (name, file name, bytes()). Refused by name and on standard input alike.
DAMAGED = [
    ("a bit flipped in IHDR's height", "height.png", bit_flipped_height),
    ("fewer rows in IHDR, its CRC made right", "rows.png", fewer_rows),
    ("a byte of deflate data changed", "deflate.png",
     lambda: im.edited_png(sample_bytes(), "IDAT", flipped(middle=True))),
    ("the zlib checksum changed", "adler.png", lambda: im.edited_png(sample_bytes(), "IDAT", flipped(1))),
    ("an ancillary chunk's CRC wrong", "crc.png", wrong_ancillary_crc),
    ("a palette PNG with damaged data", "palette.png", palette_png_damaged),
    ("a row more than the header's", "extra.png", one_row_more),
    ("a GIF whose indices pass its table", "i.gif", im.gif_past_its_table),
    ("a TIFF with one tile's offset of four", "tiles.tif", im.tiff_missing_tiles),
    ("a TIFF whose page leads back to itself", "self.tif", lambda: im.tiff_chain(1, 1)),
    ("a TIFF whose third page leads back to the second", "loop.tif", lambda: im.tiff_chain(3, 2)),
    ("a PNG cut short", "cut.png", lambda: sample_bytes()[:-20]),
]


@pytest.mark.parametrize("name,make", [r[1:] for r in DAMAGED], ids=[r[0] for r in DAMAGED])
def test_damaged_files_are_refused_by_name_and_on_standard_input(tool, d, name, make):
    (d / name).write_bytes(make())
    by_name = tool(name)
    assert by_name.status == 2, by_name
    by_name.one_line("")
    assert by_name.err.startswith(f"pellwick: {name}: damaged image data ("), by_name
    on_stdin = tool("-", stdin=name)
    assert on_stdin.status == 2, on_stdin
    assert on_stdin.err == by_name.err.replace(name + ":", "-:"), "the same answer on standard input"


def test_a_tiff_whose_chain_ends_is_read_page_by_page(tool, d):
    (d / "two.tif").write_bytes(im.tiff_chain(2, 0))
    run = tool("two.tif")
    assert run.status == 0 and run.out == "two.tif[1]: threshold 20\ntwo.tif[2]: threshold 20\n", run


LOOP = "pellwick: loop.tif: damaged image data (page 2 leads back to page 1)\n"


@pytest.mark.parametrize("how", ["by name", "standard input", "--stack", "batch"])
def test_a_tiff_whose_pages_loop_is_one_failed_input_wherever_it_is_read(tool, d, how):
    (d / "loop.tif").write_bytes(im.tiff_chain(2, 1))
    if how == "batch":
        (d / "two.tif").write_bytes(im.tiff_chain(2, 0))
        im.save(d / "a.png", im.noise(40, 30, 1))
        run = tool("--threads", "1", "--out-dir", "o", "--format", "tif", "a.png", "loop.tif", "two.tif")
        assert run.status == 1 and run.err.startswith(LOOP) and run.err.endswith("2 done, 1 failed\n"), run
        assert (d / "o/a.tif").is_file() and (d / "o/two.tif").is_file() and not (d / "o/loop.tif").exists()
        return
    run = {"by name": lambda: tool("loop.tif", "s.tif"), "standard input": lambda: tool("-", "s.tif", stdin="loop.tif"),
           "--stack": lambda: tool("--stack", "loop.tif", "s.tif")}[how]()
    assert run.status == 2, run
    assert run.err == (LOOP if how != "standard input" else LOOP.replace("loop.tif:", "-:")), run
    assert not (d / "s.tif").exists()


@pytest.mark.native
def test_thousands_of_one_pixel_pages_are_bounded(tool, d):
    (d / "many.tif").write_bytes(im.tiff_pages_of_one_pixel(8000))
    # A bound on memory (qemu and wine, and sanitizers, reserve more address space).
    bounded = "ulimit -v 1000000; " if RUNNER == "-" and not SANITIZED else ""
    run = tool.sh(bounded + "exec $TOOL --json many.tif")
    assert run.status == 0, run
    lines = run.out.splitlines()
    assert len(lines) == 8000 and '"page": 8000' in lines[-1], run.err
    stack = tool.sh(bounded + "exec $TOOL --stack many.tif m.tif")
    assert stack.status == 0 and stack.out.startswith("many.tif: "), stack
    with im.tifffile.TiffFile(d / "m.tif") as written:
        assert len(written.pages) == 8000
    (d / "more.tif").write_bytes(im.tiff_pages_of_one_pixel(65537))
    more = tool("more.tif")
    assert more.status == 2, more
    more.one_line("more than 65536 pages")
    limited = tool("--max-pixels", "7999", "many.tif")
    assert limited.status == 2, limited
    limited.one_line("exceed the limit of 7999 (--max-pixels)")


def test_a_decoders_own_message_never_reaches_the_user(tool, d):
    name = im.damaged_lzw_tiff(d / "lzw.tif")
    for run in (tool(name), tool("-", stdin=name)):
        assert run.status == 2, run
        run.one_line("damaged image data")
        assert not any(w in run.err for w in ("LZWDecode", "scanline", "Corrupted", "TIFFRead")), run


@pytest.mark.native
@pytest.mark.parametrize("dtype", ["float32", "float64", "int16", "int32"])
def test_float_and_signed_tiffs_are_thresholded_like_the_library(tool, d, api, dtype):
    rng = np.random.default_rng(11)
    pixels = (np.where(np.arange(64)[None, :] < 24, 0.7, -0.2) + rng.normal(0, 0.15, (48, 64)))
    pixels = (pixels * (1 if dtype.startswith("float") else 3000)).astype(dtype)
    im.tiff(d / "f.tif", pixels)
    for options, given in (([], {}), (["--values", "p1..p99"], {"values": "p1..p99"}), (["--dark"], {})):
        c = api.choose(pixels, **given)
        run = tool("--json", *options, "f.tif", "m.tif")
        assert run.status == 0, run
        record = json.loads(run.out)
        assert (record["bin"], record["min"], record["max"]) == (c.level, *c.values), options
        assert np.isclose(record["level"], c.value, rtol=1e-6), (record, c)
        expected = pixels > c.value if "--dark" not in options else pixels <= c.value
        assert np.array_equal(im.objects(d / "m.tif")[0], expected), options


@pytest.mark.native
def test_running_out_of_memory_while_decoding_says_so(tool, d):
    if RUNNER != "-" or SANITIZED:
        pytest.skip(f"SKIPPED: a bound on address space cannot hold under {RUNNER} or sanitizers")
    side = 20000
    packer = zlib.compressobj(1)
    rows = bytes((side + 1) * 100)  # a hundred rows of black, each after its filter byte 0
    data = b"".join(packer.compress(rows) for _ in range(side // 100)) + packer.flush()
    ihdr = struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0)
    (d / "big.png").write_bytes(im.png([("IHDR", ihdr), ("IDAT", data), ("IEND", b"")]))
    run = tool.sh("ulimit -v 250000; exec $TOOL --max-pixels 400000000 big.png out.png")
    assert run.status == 2 and not (d / "out.png").exists(), run
    run.one_line("big.png: not enough memory")


def palette_image(colour):
    index = (im.scene(48, 2) // 16).astype(np.uint8)  # 16 colours
    image = im.Image.fromarray(index, "P")
    steps = np.arange(16) * 17
    table = np.stack([steps, steps[::-1], steps // 2] if colour else [steps] * 3, 1)
    image.putpalette(table.astype(np.uint8).tobytes())
    return image


def layout(name, make, native=False, **options):
    return pytest.param(name, make, options, id=name, marks=[pytest.mark.native] if native else [])


def rgb():
    return im.Image.fromarray(im.noise(48, 40, 3, colour=True))


def gray():
    return im.Image.fromarray(im.scene(48, 1))


# Layouts of one scene: (file name, what makes it, how PIL saves it). Each reads as the pixels PIL reads.
LAYOUTS = [
    layout("gray.png", gray),
    layout("gray-alpha.png", lambda: im.Image.fromarray(np.dstack([im.scene(48, 1), im.noise(48, 48, 2)]), "LA")),
    layout("palette-4-bit.png", lambda: palette_image(False), bits=4),
    layout("palette-colour.png", lambda: palette_image(True)),
    layout("rgb.png", rgb),
    layout("rgba.png", lambda: im.Image.fromarray(np.dstack([im.noise(48, 40, 3, colour=True), im.noise(48, 40, 4)]))),
    layout("rgb.bmp", rgb),
    layout("palette.bmp", lambda: palette_image(True)),
    layout("palette.gif", lambda: palette_image(True)),
    layout("rgb.tif", rgb),
    layout("gray-lzw.tif", gray, compression="tiff_lzw"),
    layout("gray-deflate.tif", gray, compression="tiff_adobe_deflate"),
    layout("lossless.webp", rgb, native=True, lossless=True),
]


@pytest.mark.parametrize("name,make,options", LAYOUTS)
def test_every_layout_reads_as_its_pixels(tool, d, api, name, make, options):
    make().save(d / name, **options)
    with im.Image.open(d / name) as image:
        pixels = np.array(image.convert("RGB" if image.mode in ("P", "RGB", "RGBA") else "L"))
    c = api.choose(pixels)
    run = tool(name, "m.png")
    assert run.out == f"{name}: threshold {c.level}\n", run
    gray = api.gray(pixels) if pixels.ndim == 3 else pixels
    assert np.array_equal(im.objects(d / "m.png")[0], gray > c.level)

"""The command line: what it refuses (one line, exit 2, nothing written), where
lines go, the option forms users type, help, version, man page, the demo."""

import json
import os
import re

import numpy as np
import pytest

import images as im
from conftest import SAMPLE, only_natively


def files(d, *names):
    """The sample under each name (folders made as needed)."""
    for name in names:
        (d / name).parent.mkdir(parents=True, exist_ok=True)
        (d / name).write_bytes(SAMPLE.read_bytes())


def link(d, name, target):
    only_natively("symbolic links")
    os.symlink(target, d / name)
    return name


def hard_link(d, name, target):
    os.link(d / target, d / name)
    return name


def folder(d, name):
    (d / name).mkdir(exist_ok=True)
    return name


def cmyk_jpeg(d, name):
    im.Image.new("CMYK", (16, 16)).save(d / name)
    return name


def fifo(d, name):
    only_natively("FIFOs")
    os.mkfifo(d / name)
    return name


def write(d, name, data):
    (d / name).parent.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(data)
    return name


def clash(d):
    files(d, "a/x.png")
    im.save(d / "b" / "x.bmp", im.noise(8, 8, 3))
    return ["--out-dir", "o", "a/x.png", "b/x.bmp"]


# Refused: (name, setup(d) -> args, message). Exit 2, one line, in.png untouched, no out.png.
REFUSED = [
    ("missing input", lambda d: ["nope.png", "out.png"], "nope.png: no such file"),
    ("a directory", lambda d: [folder(d, "."), "out.png"], ".: is a directory"),
    ("not an image", lambda d: [write(d, "text.png", b"hi"), "out.png"], "text.png: not an image"),
    ("PNG declaring 60000 x 60000", lambda d: [write(d, "bomb.png", im.png_bomb(60000, 60000)),
                                               "out.png"],
     "bomb.png: 60000 x 60000 pixels exceed the limit"),
    ("GIF declaring 60000 x 60000", lambda d: [write(d, "bomb.gif", im.sparse_gif(60000, 60000)), "out.png"],
     "bomb.gif: 60000 x 60000 pixels exceed the limit"),
    ("over --max-pixels", lambda d: ["--max-pixels", "1000", "in.png", "out.png"],
     "in.png: 192 x 128 pixels exceed the limit of 1000 (--max-pixels)"),
    ("CMYK JPEG", lambda d: [cmyk_jpeg(d, "cmyk.jpg"), "out.png"],
     "CMYK colour"),
    ("JPEG cut in half", lambda d: [im.truncated(d / "cut.jpg", "JPEG"), "out.png"], "cut.jpg: damaged image data"),
    ("PNG cut in half", lambda d: [im.truncated(d / "cut.png", "PNG"), "out.png"], "cut.png: damaged image data"),
    ("GIF cut in half", lambda d: [im.truncated(d / "cut.gif", "GIF"), "out.png"], "cut.gif: damaged image data"),
    ("GIF with one pixel of data", lambda d: [write(d, "sparse.gif", im.sparse_gif(64, 64)), "out.png"],
     "sparse.gif: damaged image data (pixels for 0 of 64 rows)"),
    ("TIFF whose RowsPerStrip is 0", lambda d: [write(d, "strips.tif", im.tiff_without_rows_per_strip()),
                                                "out.png"], "strips.tif: damaged image data"),
    ("palette index past the palette", lambda d: [write(d, "palette.png", im.palette_beyond()), "out.png"],
     "palette.png: damaged image data (palette index 5 beyond the palette's 2 colours)"),
    ("OUTPUT is INPUT", lambda d: ["in.png", "in.png"], "in.png: is the input; refusing to overwrite it"),
    ("--compare is INPUT", lambda d: ["--compare", "in.png", "in.png", "out.png"],
     "in.png: is the input; refusing to overwrite it"),
    ("range above 16 bits", lambda d: ["--range", "300", "65536", "in.png", "out.png"],
     "END must be an integer in 0..65535, not '65536'"),
    ("negative range", lambda d: ["--range", "-50", "-10", "in.png", "out.png"],
     "START must be an integer in 0..65535, not '-50'"),
    ("range to the int limit", lambda d: ["--range", "0", "2147483647", "in.png", "out.png"],
     "END must be an integer in 0..65535"),
    ("range upside down", lambda d: ["--range", "10", "5", "in.png", "out.png"],
     "bad range 10..5: START is above END (see --help)"),
    ("--threads without --out-dir", lambda d: ["--threads", "2", "in.png", "out.png"],
     "--threads goes with --out-dir (see --help)"),
    ("too many threads", lambda d: ["--threads", "100000", "--out-dir", "o", "in.png"],
     "--threads must be an integer in 1..64"),
    ("unknown option", lambda d: ["--fast", "in.png", "out.png"],
     "unknown option --fast (a file whose name begins with - goes after --) (see --help)"),
    ("no arguments", lambda d: [],
     "no INPUT; usage: pellwick [options] INPUT [OUTPUT] (--help for more, --demo for an example)"),
    ("a JPEG output", lambda d: ["in.png", "o.JPG"],
     "o.JPG: JPEG is lossy and would blur the two levels; name a .png, .tif, .bmp or .gif file"),
    ("an unknown extension", lambda d: ["in.png", "o.webp"],
     "o.webp: unknown image extension .webp; name a .png, .tif, .bmp or .gif file"),
    ("unwritable output", lambda d: ["in.png", "no/such/o.png"], "o.png: cannot be written (no such directory)"),
    ("OUTPUT is a folder", lambda d: ["in.png", folder(d, "sub")], "sub: is a directory"),
    ("OUTPUT ends in /", lambda d: ["in.png", "new/"], "new/: cannot be written (a folder, not a file name)"),
    ("--compare in a missing folder", lambda d: ["--compare", "nodir/c.png", "in.png", "out.png"],
     "c.png: cannot be written (no such directory)"),
    ("batch names that clash", clash, "x.bmp would both write"),
    ("batch output over its input", lambda d: ["--out-dir", ".", "in.png"], "in.png: is an input"),
    ("a missing list", lambda d: ["--out-dir", "o", "--list", "list.txt"], "list.txt: cannot be read (no such file)"),
    ("a bad shard", lambda d: ["--out-dir", "o", "--shard", "3/3", "in.png"],
     "--shard takes K/N with 0 <= K < N, not '3/3'"),
    ("a list that is not UTF-8", lambda d: ["--out-dir", "o", "--list", write(d, "list.txt", b"a\ncaf\xe9\n")],
     "list.txt:2: not valid UTF-8"),
    ("--results is an input", lambda d: ["--out-dir", "o", "--results", "in.png", "in.png"], "in.png: is the input"),
    ("--results is an output", lambda d: ["--out-dir", "o", "--results", "o/in.png", "in.png"],
     "in.png: is the output of"),
    ("--results is the list", lambda d: ["--out-dir", "o", "--list", write(d, "list.txt", b"in.png\n"),
                                         "--results", "list.txt"],
     "list.txt: is the --list file; --results needs a file of its own"),
    ("OUTPUT is INPUT through a linked folder", lambda d: ["in.png", link(d, "via", d) + "/in.png"],
     "in.png: is the input"),
    ("--out-dir is a link to the input's folder", lambda d: ["--out-dir", link(d, "l", d), "in.png"],
     "in.png: is an input"),
    ("a batch input through a linked folder", lambda d: ["--out-dir", ".", link(d, "via", d) + "/in.png"],
     "in.png: is an input"),
    ("OUTPUT is INPUT through a hard link", lambda d: ["in.png", hard_link(d, "hard.png", "in.png")],
     "is the input"),
    ("a FIFO as INPUT", lambda d: [fifo(d, "fifo.png"), "out.png"], "fifo.png: not a regular file"),
    ("a directory among the inputs of one image", lambda d: [folder(d, "frames")],
     "frames: is a directory; with --out-dir DIR every image in it is done"),
    ("a plot of another format", lambda d: ["--plot", "p.pdf", "in.png"], "p.pdf: a plot is an .svg or a .png file"),
]


@pytest.mark.parametrize("setup,message", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_refused_with_one_line_and_nothing_written(tool, d, sample, setup, message):
    args = setup(d)
    before = sample.read_bytes()
    run = tool(*args)
    assert run.status == 2, run
    run.one_line(message)
    assert sample.read_bytes() == before, "the input is untouched"
    assert not (d / "out.png").exists() and not (d / "o").exists(), "nothing written"


# Bad values of options: exit 2 and one line that begins with the message.
BAD_VALUES = [
    ("--values 5..4", "--values takes min..max, full, LO..HI"),
    ("--values p10..p101", "--values takes min..max, full, LO..HI"),
    ("--values 1..65536", "--values takes min..max, full, LO..HI"),
    ("--gray luma", "--gray: unknown gray rule 'luma'"),
    ("--mask-values 0,2", "--mask-values takes 0,1 or 0,255"),
    ("--format jpg --out-dir out", "--format takes png or tif"),
    ("--suffix a/b --out-dir out", "--suffix is part of a file name"),
    ("--dark=yes", "--dark takes no value"),
]


@pytest.mark.parametrize("option,message", BAD_VALUES, ids=[b[0] for b in BAD_VALUES])
def test_bad_values_are_refused(tool, sample, option, message):
    run = tool(*option.split(), "in.png")
    assert run.status == 2, run
    run.one_line(message)
    assert run.err.startswith("pellwick: " + message), run


# Where the lines go, as scripts look for them: IN the input, L its level.
LINES = [
    ("INPUT alone: the level, nothing written", "<IN>", r"\Q<IN>: threshold <L>\E\n", ""),
    ("OUTPUT: the same line", "<IN> o.png", r"\Q<IN>: threshold <L>\E\n", ""),
    ("--json", "--json <IN> o.png", r'\Q{"input": "<IN>", "found": true, "level": <L>, "bin": <L>, "min": 0, '
     r'"max": 255, "output": "o.png", "ms": \E\d+\.\d\}\n', ""),
    ("--json, INPUT alone", "--json <IN>", r'\Q{"input": "<IN>", "found": true, "level": <L>, "bin": <L>, "min": 0, '
     r'"max": 255, "output": null, "ms": \E\d+\.\d\}\n', ""),
    ("--json, a failed input", "--json nothing.png",
     r'\Q{"input": "nothing.png", "error": "nothing.png: no such file"}\E\n', "pellwick: nothing.png: no such file\n"),
    ("--help: usage on stdout", "--help", r"(?s)usage: pellwick \[options\] INPUT \[OUTPUT\]\n.*", ""),
    ("--version", "--version", r"pellwick \d+\.\d+\.\d+\n", ""),
]


def java_quoted(pattern):
    r"""Java's \Q..\E quoting, in Python's regular expressions."""
    return re.sub(r"\\Q(.*?)\\E", lambda m: re.escape(m.group(1)), pattern)


@pytest.mark.parametrize("args,stdout,stderr", [r[1:] for r in LINES], ids=[r[0] for r in LINES])
def test_lines_go_where_scripts_look_for_them(tool, d, sample, args, stdout, stderr):
    run = tool(*args.replace("<IN>", "in.png").split())
    assert run.status == (2 if stderr else 0), run
    expected = java_quoted(stdout.replace("<IN>", "in.png").replace("<L>", "152"))
    # The native tool's keys of how decisive the level is are checked on their own.
    out = re.sub(r', "margin": [^,}]+, "fragile": (true|false)', "", run.out)
    assert re.fullmatch(expected, out), run
    assert run.err == stderr, run
    assert (d / "o.png").exists() == ("o.png" in args)


def test_option_forms_and_habits(tool, d, sample):
    files(d, "-x.png")
    run = tool("--", "-x.png", "-o.png")
    assert run.status == 0 and (d / "-o.png").is_file(), run
    assert tool("--range", "10", "200", "in.png").out == tool("--range=10..200", "in.png").out
    assert tool("--out-dir=out", "--suffix=_mask", "--mask-values=0,255", "in.png").status == 0
    assert tool("--mask-values", "0,1", "in.png", "b.png").status == 0
    for name, values in (("out/in_mask.png", {0, 255}), ("b.png", {0, 1})):
        with im.Image.open(d / name) as mask:
            assert mask.mode == "L", name
            assert set(np.unique(np.array(mask))) == values, name
    assert np.array_equal(im.objects(d / "out/in_mask.png")[0], im.objects(d / "b.png")[0])
    verbose = tool("--verbose", "--json", "in.png")
    assert verbose.out.startswith("{") and verbose.out.endswith("}\n") and verbose.out.count("\n") == 1, verbose
    assert re.fullmatch(r"pellwick: in\.png: 192 x 128 pixels, 8-bit levels, 1 of 1 level found, \d+\.\d ms\n",
                        verbose.err), verbose


def test_numbers_take_a_point_whatever_the_locale(tool, sample):
    run = tool("--json", "in.png", env={"LC_ALL": "de_DE.UTF-8", "LANG": "de_DE.UTF-8"})
    assert re.search(r'"ms": \d+\.\d', run.out) and not re.search(r"\d,\d", run.out), run


def test_the_demo_thresholds_the_bundled_sample(tool, d):
    run = tool("--demo")
    assert run.status == 0, run
    assert "sample.png: threshold 152\n" in run.out and "wrote pellwick-sample/sample.png" in run.out, run
    assert "\r" not in run.out
    folder = d / "pellwick-sample"
    assert np.array_equal(np.array(im.Image.open(folder / "sample.png")), np.array(im.Image.open(SAMPLE)))
    assert np.array_equal(im.objects(folder / "sample-threshold.png")[0], np.array(im.Image.open(SAMPLE)) > 152)
    assert im.Image.open(folder / "sample-compare.png").size[0] == 2 * 192 + 8


@pytest.mark.native
def test_the_man_page(tool):
    run = tool("--man")
    assert run.status == 0, run
    assert run.out.startswith(".TH ") or "\n.TH " in run.out[:400], run
    for section in ("NAME", "EXAMPLES", "EXIT STATUS", "ENVIRONMENT", "SEE ALSO"):
        assert re.search(rf'^\.SH "?{section}"?$', run.out, re.M), section
    # roff writes a hyphen of an option as \-.
    assert "--out-dir" in run.out.replace("\\-", "-") and "--man" not in tool("--help").out, "--man is hidden"


@pytest.mark.parametrize("args", [["in.png"], ["--json", "in.png"], ["--out-dir", "o", "in.png"]],
                         ids=["line", "json", "batch"])
def test_a_result_lost_on_standard_output_is_a_failure(tool, sample, args):
    if not os.path.exists("/dev/full"):
        pytest.skip("SKIPPED: no /dev/full to stand for a full disk")
    run = tool.sh("exec $TOOL " + " ".join(args) + " > /dev/full")
    assert run.status == (1 if "--out-dir" in args else 2), run
    assert "standard output: cannot be written" in run.err, run


def test_image_data_is_not_written_to_a_terminal(tool, sample):
    only_natively("a terminal")
    if not os.access("/usr/bin/script", os.X_OK):
        pytest.skip("SKIPPED: no /usr/bin/script (util-linux) to give the tool a terminal")
    run = tool.sh('/usr/bin/script -qec "$TOOL in.png -" /dev/null < /dev/null')
    assert run.status == 2, run
    assert "standard output is a terminal" in run.out and "PNG" not in run.out, run


def test_the_progress_bar_follows_standard_error(tool, d, sample):
    only_natively("a terminal")
    if not os.access("/usr/bin/script", os.X_OK):
        pytest.skip("SKIPPED: no /usr/bin/script (util-linux) to give the tool a terminal")
    files(d, "other.png")
    batch = "$TOOL --out-dir out in.png other.png"
    on_terminal = tool.sh(f'/usr/bin/script -qec "{batch} > stdout.txt" /dev/null < /dev/null')
    assert "] 2/2 " in on_terminal.out, on_terminal
    assert "\r" not in (d / "stdout.txt").read_text()
    in_file = tool.sh(f'/usr/bin/script -qec "{batch} 2> stderr.txt" /dev/null < /dev/null')
    err = (d / "stderr.txt").read_text()
    assert in_file.status == 0 and "\r" not in err and "] 2/2 " not in err, err
    assert re.search(r"^(pellwick|ThresholdImage): 2 done, 0 failed$", err, re.M), err


def test_a_name_of_any_bytes_is_read(tool, d, sample):
    only_natively("file names as bytes")
    latin1 = "\"$(printf 'caf\\351.png')\""  # bytes that are not UTF-8
    run = tool.sh(f"cp in.png {latin1} && exec $TOOL {latin1} out.png")
    assert run.status == 0 and run.out.endswith(": threshold 152\n") and (d / "out.png").exists(), run
    # JSON is UTF-8: such bytes become U+FFFD there.
    in_json = tool.sh(f"exec $TOOL --json {latin1}")
    assert in_json.status == 0 and json.loads(in_json.out)["input"] == "caf\ufffd.png", in_json
    valid = tool.sh("name=\"a$(printf '\\357\\277\\275')b.png\"; cp in.png \"$name\" && exec $TOOL \"$name\"")
    assert valid.status == 0 and ": threshold 152\n" in valid.out, valid


@pytest.mark.native
@pytest.mark.parametrize("args,status", [(["in.png"], 2), (["--out-dir", "o", "in.png", "other.png"], 1)],
                         ids=["one image", "batch"])
def test_a_range_wholly_outside_an_8_bit_images_values_is_its_error(tool, d, args, status):
    im.save(d / "in.png", (im.noise(40, 30, 1) // 2 + 40))  # values 40..167
    (d / "other.png").write_bytes(SAMPLE.read_bytes())
    run = tool("--range", "300", "400", *args)  # beyond 8 bits: never a level of this image
    assert run.status == status, run
    failed = [line for line in run.err.splitlines() if line.startswith("pellwick: in.png: ")]
    assert len(failed) == 1 and "range" in failed[0].lower() and "warning" not in failed[0], run
    assert "no threshold" not in run.out, run

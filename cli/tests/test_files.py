"""What the tool may do to files around it: what an existing output may be
replaced by (its mark), the one writer's rules (links, devices, FIFOs,
temporaries, permissions, all or none) and every path it writes checked."""

import os
import socket
import stat
import subprocess

import numpy as np
import pytest

import images as im
from conftest import SAMPLE, only_natively
from test_command_line import link

SAMPLE_OBJECTS = np.array(im.Image.open(SAMPLE)) > 152


def case(name, *values, native=False):
    """A row of a table, named; `native` for behaviour only the native tool has."""
    return pytest.param(*values, id=name, marks=[pytest.mark.native] if native else [])


def own(d, name):
    """The sample under `name`, as an input."""
    if not (d / name).exists():
        (d / name).parent.mkdir(parents=True, exist_ok=True)
        (d / name).write_bytes(SAMPLE.read_bytes())
    return name


def foreign(d, name):
    """An image this tool did not write (PIL's), standing at `name`."""
    im.save(d / name, im.noise(16, 16, 3))
    return name


def ours(tool, d, name):
    """An output this tool wrote, at `name`, dated long ago."""
    own(d, "seed.png")
    (d / name).parent.mkdir(parents=True, exist_ok=True)
    run = tool("seed.png", name)
    assert run.status == 0, run
    os.utime(d / name, (0, 0))
    return name


def text(d, name, content="notes\n"):
    (d / name).write_text(content)
    return name


def marked_foreign(tool, d, name, software):
    """A foreign PNG at `name` whose Software text is `software`; None: every
    chunk of one of ours but its header, palette and image data copied into it."""
    foreign(d, "plain.png")
    plain = (d / "plain.png").read_bytes()
    if software is not None:
        (d / name).write_bytes(im.with_software(plain, software))
        return name
    ours(tool, d, "mine.png")
    copied = [c for c in im.chunks((d / "mine.png").read_bytes()) if c[0] not in ("IHDR", "PLTE", "IDAT", "IEND")]
    parts = im.chunks(plain)
    (d / name).write_bytes(im.png(parts[:1] + copied + [c for c in parts[1:] if c[0] in ("PLTE", "IDAT", "IEND")]))
    return name


# What stands at a target, the arguments, the target, exit status, whether it is replaced, message.
REPLACING = [
    case("a two-file glob: the second image is no output of ours",
         lambda t, d: [own(d, "a.png"), foreign(d, "b.png")],
     "b.png", 2, False, "b.png: exists and this tool did not write it; refusing to replace it (--force replaces it; "
                        "for many inputs, --out-dir DIR)"),
    case("--force replaces it", lambda t, d: ["--force", own(d, "a.png"), foreign(d, "b.png")], "b.png", 0, True, None),
    case("a file of ours is replaced (PNG)", lambda t, d: [own(d, "a.png"), ours(t, d, "o.png")], "o.png", 0, True,
         None),
    case("a file of ours is replaced (TIFF)", lambda t, d: [own(d, "a.png"), ours(t, d, "o.tif")], "o.tif", 0, True,
     None),
    case("a foreign TIFF", lambda t, d: [own(d, "a.png"), foreign(d, "o.tif")], "o.tif", 2, False,
     "o.tif: exists and this tool did not write it"),
    case("a text file with no extension", lambda t, d: [own(d, "a.png"), text(d, "README")], "README", 2, False,
     "README: exists and this tool did not write it"),
    case("an empty file holds nothing to lose", lambda t, d: [own(d, "a.png"), text(d, "empty.png", "")], "empty.png",
     0, True, None),
    case("--compare onto a foreign image", lambda t, d: ["--compare", foreign(d, "c.png"), own(d, "a.png")], "c.png", 2,
     False, "c.png: exists and this tool did not write it"),
    case("--plot onto a foreign SVG", lambda t, d: ["--plot", text(d, "p.svg"), own(d, "a.png")], "p.svg", 2, False,
     "p.svg: exists and this tool did not write it"),
    case("a device is written through", lambda t, d: [own(d, "a.png"), "/dev/null"], None, 0, False, None),
    case("a batch output that is no file of ours fails that input",
     lambda t, d: ["--out-dir", "out", own(d, "a.png"), foreign(d, "out/x.png") and own(d, "x.png")],
     "out/x.png", 1, False, "x.png: exists and this tool did not write it"),
    case("a batch with --force replaces it",
     lambda t, d: ["--force", "--out-dir", "out", foreign(d, "out/x.png") and own(d, "x.png")],
     "out/x.png", 0, True, None),
    case("a batch re-run replaces its own outputs",
     lambda t, d: ["--out-dir", "out", ours(t, d, "out/a.png") and own(d, "a.png")], "out/a.png", 0, True, None),
    case("a Software text that merely begins with pellwick",
                 lambda t, d: [own(d, "a.png"), marked_foreign(t, d, "b.png", "pellwick-tools 2.0")],
                 "b.png", 2, False, "b.png: exists and this tool did not write it", native=True),
    case("a mark copied onto another image",
                 lambda t, d: [own(d, "a.png"), marked_foreign(t, d, "b.png", None)],
                 "b.png", 2, False, "b.png: exists and this tool did not write it", native=True),
]


@pytest.mark.parametrize("setup,target,status,replaced,message", REPLACING)
def test_an_existing_file_is_replaced_only_when_this_tool_wrote_it_or_with_force(tool, d, setup, target, status,
                                                                                  replaced, message):
    args = setup(tool, d)
    path = d / target if target else None
    before = path.read_bytes() if path and path.is_file() else None
    when = path.stat().st_mtime_ns if before is not None else None
    run = tool(*args)
    assert run.status == status, run
    assert message is None or message in run.err, run
    if before is not None:
        same = path.read_bytes() == before and path.stat().st_mtime_ns == when
        assert same != replaced, "replaced" if same else "kept"
    assert not [p for p in d.rglob("*") if p.name.endswith(".part")], "a temporary left"


def test_linked_outputs_are_written_at_their_targets_and_planted_links_never_followed(tool, d):
    own(d, "in.png")
    (d / "real").mkdir()
    link(d, "out.png", "real/target.png")
    (d / "victim.txt").write_text("precious")
    link(d, ".two.png.part", d / "victim.txt")  # an old fixed temporary name, planted
    run = tool("--compare", "two.png", "in.png", "out.png", env={"TMPDIR": str(d / "missing")})
    assert run.status == 0, run
    assert (d / "out.png").is_symlink(), "the link stays a link"
    assert np.array_equal(im.objects(d / "real/target.png")[0], SAMPLE_OBJECTS)
    assert (d / "victim.txt").read_text() == "precious"
    assert (d / "two.png").is_file() and not (d / "two.png").is_symlink()
    assert not [p for p in [*d.iterdir(), *(d / "real").iterdir()] if ".pellwick-" in p.name]


def test_a_fifo_is_written_through_not_replaced(tool, d):
    only_natively("FIFOs")
    own(d, "in.png")
    os.mkfifo(d / "pipe")
    os.mkfifo(d / "fifo")
    os.symlink("fifo", d / "p.svg")
    readers = [subprocess.Popen(["cat", fifo], cwd=d, stdout=open(d / got, "wb"))
               for fifo, got in (("pipe", "got.png"), ("fifo", "got.svg"))]
    run = tool("--plot", "p.svg", "in.png", "pipe")
    for fifo in ("pipe", "fifo"):  # a reader still waiting (the tool never wrote): its end of file
        try:
            os.close(os.open(d / fifo, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
    for reader in readers:
        reader.wait(timeout=30)
    assert run.status == 0, run
    assert np.array_equal(im.objects(d / "got.png")[0], SAMPLE_OBJECTS)
    assert "<svg" in (d / "got.svg").read_text()
    assert stat.S_ISFIFO((d / "pipe").stat().st_mode) and stat.S_ISFIFO((d / "fifo").lstat().st_mode)


def test_a_device_is_written_through_not_replaced(tool, d):
    only_natively("devices")
    own(d, "in.png")
    made = subprocess.run(["mknod", str(d / "null"), "c", "1", "3"], capture_output=True)
    if made.returncode != 0:
        pytest.skip(f"SKIPPED: mknod needs root: {made.stderr.decode()}")
    run = tool("in.png", "null")
    assert run.status == 0, run
    assert stat.S_ISCHR((d / "null").stat().st_mode), "still a character device"


def test_a_replaced_file_keeps_its_permissions_and_a_failed_run_writes_nothing(tool, d):
    own(d, "in.png")
    ours(tool, d, "o.png")
    os.chmod(d / "o.png", 0o640)
    assert tool("in.png", "o.png").status == 0
    assert stat.S_IMODE((d / "o.png").stat().st_mode) == 0o640
    # All files of one input or none: the comparison image is refused, so the mask is not written.
    foreign(d, "c.png")
    run = tool("--compare", "c.png", "in.png", "m.png")
    assert run.status == 2 and not (d / "m.png").exists(), run
    # Standard output fails after the plot is ready: the plot is not left.
    if os.path.exists("/dev/full"):
        full = tool.sh("exec $TOOL --plot q.svg in.png - > /dev/full")
        assert full.status == 2 and not (d / "q.svg").exists(), full


def test_stale_temporaries_of_killed_runs_go_and_nothing_else(tool, d):
    own(d, "in.png")
    out = d / "out"
    out.mkdir()
    ended = subprocess.Popen(["true"])
    ended.wait()
    here = socket.gethostname()
    dead, live = f"{here}-{ended.pid}", f"{here}-{os.getpid()}"
    killed = out / f".a.png.pellwick-{dead}-0123456789abcdef.part"
    running = out / f".b.png.pellwick-{live}-fedcba9876543210.part"
    elsewhere = out / ".c.png.pellwick-other.host-77-00000000000000bb.part"
    elsewhere_old = out / ".d.png.pellwick-other.host-78-00000000000000cc.part"
    old_style = out / ".e.png.part"
    for f in (killed, running, elsewhere, elsewhere_old, old_style):
        f.write_text("x")
    an_input = out / f".f.png.pellwick-{dead}-00000000000000aa.part"
    an_input.write_bytes(SAMPLE.read_bytes())
    for f in (elsewhere_old, old_style):
        os.utime(f, (0, 0))
    run = tool("--out-dir", "out", "in.png", str(an_input))
    assert run.status == 0, run
    assert not killed.exists(), "a killed writer's file is removed"
    assert running.exists(), "a running writer's file stays"
    assert elsewhere.exists(), "another machine's recent file stays"
    assert not elsewhere_old.exists(), "another machine's old file is removed"
    assert old_style.exists(), "only this tool's own pattern"
    assert an_input.read_bytes() == SAMPLE.read_bytes(), "never an input"


def merge_onto(d, what):
    """A finished task of a.png in out/, LIST naming it, and out/results.tsv as `what` makes it."""
    foreign(d, "a.png")
    (d / "out").mkdir()
    (d / "list.txt").write_text("a.png\n")
    (d / "out/results-0.tsv").write_text("a.png\t152\tout/a.png\t3.5\n")
    what(d / "out/results.tsv")
    return ["--merge", "list.txt", "out"]


def symlink_to(target):
    def make(path):
        only_natively("symbolic links")
        os.symlink(target, path)
    return make


# Refused before any work: exit 2, the message, and no file written or changed.
REFUSALS = [
    case("--plot is the input", lambda d: ["--plot", foreign(d, "in.png"), "in.png"], "in.png: is the input"),
    case("--plot is OUTPUT", lambda d: ["--plot", "out.png", foreign(d, "in.png"), "out.png"],
         "out.png: is also OUTPUT"),
    case("--plot is --compare", lambda d: ["--plot", "c.png", "--compare", "c.png", foreign(d, "in.png")],
     "c.png: is also --compare"),
    case("--compare takes a glob's first image", lambda d: ["--compare", foreign(d, "a.png"), own(d, "b.png"),
                                                        own(d, "c.png")], "exists and this tool did not write it"),
    case("--plot takes a glob's first image", lambda d: ["--plot", foreign(d, "a.png"), own(d, "b.png")],
     "a.png: exists and this tool did not write it"),
    case("--results takes a glob's first image", lambda d: ["--out-dir", "o", "--results", foreign(d, "a.png"),
                                                        own(d, "b.png")], "a.png: is an image, not a results file"),
    case("--plot-dir onto an input named NAME.svg", lambda d: ["--out-dir", "o", "--plot-dir", ".", own(d, "x.svg")],
     "the plot of x.svg would overwrite the input x.svg"),
    case("--plot-dir onto the --results file", lambda d: ["--out-dir", "o", "--plot-dir", ".", "--results", "in.svg",
                                                      own(d, "in.png")],
     "the plot of in.png would overwrite the --results file"),
    case("--plot-dir onto the --list file", lambda d: ["--out-dir", "o", "--plot-dir", ".", "--list",
                                                   own(d, "in.png") and text(d, "in.svg", "in.png\n")],
     "the plot of in.png would overwrite the --list file"),
    case("--merge onto a file of the user's", lambda d: merge_onto(d, lambda p: p.write_text("my notes\n")),
     "out/results.tsv: exists and is not a results file of this tool"),
    case("--merge onto an input, through a link", lambda d: merge_onto(d, symlink_to("../a.png")),
     "out/results.tsv: is the input a.png;"),
    case("--merge onto LIST, through a link", lambda d: merge_onto(d, symlink_to("../list.txt")),
     "out/results.tsv: is the list list.txt;"),
    case("--merge onto a task's results, through a link", lambda d: merge_onto(d, symlink_to("results-0.tsv")),
     "out/results.tsv: is out/results-0.tsv, which the merge reads;"),
    case("--merge onto an input, through a hard link",
                 lambda d: merge_onto(d, lambda p: os.link(d / "a.png", p)), "out/results.tsv: is the input a.png"),
    case("--merge whose LIST is its own results.tsv",
                 lambda d: merge_onto(d, lambda p: p.write_text("a.png\n"))[:1] + ["out/results.tsv", "out"],
                 "out/results.tsv: is the list"),
    case("--merge onto a user's table of other columns",
                 lambda d: merge_onto(d, lambda p: p.write_text("a.png\t3\tmine\t1.5\tx\n")),
                 "out/results.tsv: exists and is not a results file of this tool"),
]


def contents(d):
    return {p.relative_to(d): p.read_bytes() for p in d.rglob("*") if p.is_file()}


@pytest.mark.parametrize("setup,message", REFUSALS)
def test_every_path_the_tool_writes_is_checked_like_output(tool, d, setup, message):
    args = setup(d)
    before = contents(d)
    run = tool(*args)
    assert run.status == 2, run
    assert message in run.err, run
    assert contents(d) == before, "no file written or changed"


def test_keep_tree_outputs_stay_inside_their_folders(tool, d):
    foreign(d, "photo.png")
    (d / "work").mkdir()
    run = tool("--out-dir", "out", "--plot-dir", "plots", "--keep-tree", "../photo.png", "../photo.png",
               cwd=d / "work")
    assert run.status == 0, run
    assert (d / "work/out/photo.png").is_file(), "ROOT is the input: its own name"
    assert (d / "work/plots/photo.svg").is_file()
    assert sorted(p.name for p in (d / "work").iterdir()) == ["out", "plots"]

"""Many inputs: the walk, lists, shards, results rows (old forms too), resume,
merge, keep-tree, threads, one file done once, and every refusal one failed
input rather than the whole batch."""

import os
import re
import subprocess
import time

import numpy as np
import pytest

import images as im
from conftest import RUNNER, SAMPLE, TOOL, only_natively
from test_files import own


def inputs(d, count, size=48):
    """Good inputs of different looks, PNG and BMP in turn."""
    names = []
    for i in range(count):
        names.append(im.save(d / f"img{i}.{'png' if i % 2 == 0 else 'bmp'}", im.scene(size, i)))
    return names


def assert_outputs(api, d, names, out="out"):
    for name in names:
        pixels = np.array(im.Image.open(d / name))
        c = api.choose(pixels)
        mask = im.objects(d / out / (os.path.splitext(os.path.basename(name))[0] + ".png"))[0]
        assert np.array_equal(mask, pixels > c.value), name
    assert not [p for p in (d / out).rglob("*") if p.name.endswith(".part")]


def rows(path):
    return [r.split("\t") for r in path.read_text().splitlines()]


def test_a_mixed_batch_does_the_good_inputs_and_reports_the_bad_ones(tool, d, api):
    good = inputs(d, 4)
    im.truncated(d / "cut.png", "PNG")
    run = tool("--threads", "3", "--out-dir", "out", "--results", "results.tsv", *good, "cut.png", "missing.png",
               good[0], env={"LC_ALL": "de_DE.UTF-8"})
    assert run.status == 1, run
    assert "missing.png: no such file" in run.err and "cut.png: damaged image data" in run.err, run
    assert run.err.endswith("pellwick: 4 done, 2 failed\n"), run
    lines = run.out.splitlines()
    assert len(lines) == 1 + 4 and all(re.search(r" \d+\.\d$", line) for line in lines[1:]), run
    assert not re.search(r"\d,\d", run.out)
    assert_outputs(api, d, good)
    table = rows(d / "results.tsv")
    assert len(table) == 4
    for f in table:
        assert len(f) == 8 and re.fullmatch(r"\d+\.\d", f[3]), f
        assert [f[4], f[5], f[6], f[7]] == [f[1], "0..255", "true", ""], "8-bit images: the level is the bin"


def test_a_worker_reusing_its_images_gives_each_input_its_own_result(tool, d, api):
    names = []
    for i in range(6):
        colour = im.noise(40 if i == 3 else 48, 48, 20 + i, colour=True)
        colour[:, :10 + 5 * i] = 0xF0 - i
        names.append(im.save(d / f"c{i}.png", colour))
        if i == 1:
            names.append(im.truncated(d / "cut.jpg", "JPEG"))
    for i in range(3):  # indexed: palettes that order their colours differently
        noise = im.noise(48, 48, 30 + i)
        index = np.where(np.arange(48)[None, :] < 20, 200 + noise % 40, noise % 120).astype(np.uint8)
        image = im.Image.fromarray(index, "P")
        grays = np.arange(256) if i % 2 == 0 else 255 - np.arange(256)
        image.putpalette(np.repeat(grays, 3).astype(np.uint8).tobytes())
        image.save(d / f"i{i}.bmp")
        names.append(f"i{i}.bmp")
    run = tool("--threads", "1", "--out-dir", "out", *names)
    assert run.status == 1 and "cut.jpg: damaged image data" in run.err, run
    for name in names:
        if name != "cut.jpg":
            pixels = api.gray(np.array(im.Image.open(d / name).convert("RGB")))
            c = api.choose(pixels)
            assert np.array_equal(im.objects(d / "out" / (name[:-4] + ".png"))[0], pixels > c.value), name


def test_a_killed_batch_resumes_without_redoing_or_losing_work(tool, d, api):
    names = inputs(d, 32, 512)
    (d / "list.txt").write_text("".join(n + "\n" for n in names))
    args = ["--out-dir", "out", "--list", "list.txt", "--results", "results.tsv", "--resume"]
    first = subprocess.Popen([*TOOL, *args], cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    results = d / "results.tsv"
    while first.poll() is None and time.monotonic() < deadline and (
            not results.exists() or results.read_text().count("\n") < 3):
        time.sleep(0.005)
    first.kill()
    first.wait()
    done = [f for f in rows(results) if len(f) == 8]
    if len(done) >= len(names):
        pytest.skip("SKIPPED: the batch ended before it could be killed part-way")
    assert len(done) >= 3, done
    kept = {f[2]: os.stat(d / f[2]).st_mtime_ns for f in done}
    resumed = tool(*args)
    assert resumed.status == 0 and "already done (skipped)" in resumed.err, resumed
    assert_outputs(api, d, names)
    assert {k: os.stat(d / k).st_mtime_ns for k in kept} == kept, "not rewritten"
    assert {f[0] for f in rows(results) if len(f) == 8} == set(names)


def test_shards_cover_a_list_exactly_once(tool, d, api):
    names = inputs(d, 10, 16)
    (d / "list.txt").write_text("".join(n + "\n" for n in names))
    recorded = []
    for k in range(3):
        run = tool("--out-dir", "out", "--list", "list.txt", "--shard", f"{k}/3", "--results", f"r{k}.tsv")
        assert run.status == 0, run
        recorded += [f[0] for f in rows(d / f"r{k}.tsv")]
    assert sorted(recorded) == sorted(names)
    assert_outputs(api, d, names)


def test_keep_tree_mirrors_the_inputs_folders(tool, d, api):
    own(d, "in.png")
    for month in ("01", "02"):
        own(d, f"archive/2019/{month}/img.png")
    flat = tool("--out-dir", "flat", "archive/2019/01/img.png", "archive/2019/02/img.png")
    assert flat.status == 2, flat
    flat.one_line("would both write")
    tree = tool("--out-dir", "out", "--keep-tree", "archive", "archive/2019/01/img.png",
                str(d / "archive/2019/02/img.png"), "in.png")
    assert tree.status == 1 and "pellwick: in.png: is not under --keep-tree archive\n" in tree.err, tree
    expected = np.array(im.Image.open(SAMPLE)) > 152
    for done in ("out/2019/01/img.png", "out/2019/02/img.png"):
        assert np.array_equal(im.objects(d / done)[0], expected), done
    assert len([p for p in (d / "out").rglob("*") if p.is_file()]) == 2


def test_a_folder_among_the_inputs_is_walked(tool, d):
    for name in ("frames/a.png", "frames/day1/b.PNG", "frames/.hidden.png", "frames/.cache/c.png", "outside.png"):
        own(d, name)
    (d / "frames/notes.txt").write_text("not an image\n")
    if RUNNER != "wine":  # a link out of the folder, not followed
        os.symlink(d / "outside.png", d / "frames/link.png")
    run = tool("--out-dir", "out", "--json", "frames")
    assert run.status == 0, run
    assert sorted(str(p.relative_to(d / "out")) for p in (d / "out").rglob("*") if p.is_file()) == \
        ["a.png", "day1/b.png"]
    assert '"input": "frames/day1/b.PNG"' in run.out


def test_merge_and_resume_read_earlier_results_files(tool, d):
    own(d, "a.png")
    own(d, "b.png")
    assert tool("--out-dir", "out", "a.png", "b.png").status == 0
    # Shards of an earlier version, one in each old form, and an earlier merge's file cut short.
    (d / "out/results-0.tsv").write_text("a.png\t152\tout/a.png\t3.5\n")
    (d / "out/results-1.tsv").write_text("b.png\t152\tout/b.png\t3.5\t152\t0..255\n")
    (d / "list.txt").write_text("a.png\nb.png\n")
    (d / "out/results.tsv").write_text("a.png\t152\tout/a.png\t3.5\n\nb.png\t15")
    merged = "a.png\t152\tout/a.png\t3.5\t152\t0..255\ttrue\t\nb.png\t152\tout/b.png\t3.5\t152\t0..255\ttrue\t\n"
    for _ in range(2):
        merge = tool("--merge", "list.txt", "out")
        assert merge.status == 0, merge
        assert (d / "out/results.tsv").read_text() == merged
    resume = tool("--out-dir", "out", "--results", "out/results-1.tsv", "--resume", "a.png", "b.png")
    assert resume.status == 0 and resume.err.endswith("1 done, 0 failed, 1 already done (skipped)\n"), resume


def test_results_files_are_read_line_by_line_and_rows_must_be_whole(tool, d):
    for i, name in enumerate(("a.png", "b.png", "c.png", "d.png")):
        im.save(d / name, im.noise(40, 30, i))
    (d / "list.txt").write_text("a.png\nb.png\nc.png\nd.png\n")
    assert tool("--threads", "1", "--out-dir", "out", "--list", "list.txt", "--results", "out/results-0.tsv")\
        .status == 0
    r = (d / "out/results-0.tsv").read_text().splitlines()
    level999 = re.sub(r"\t\d+\t", "\t999\t", r[1], count=1)
    elsewhere = r[1].replace("out/b.png", "/etc/hostname")
    not_utf8 = (r[2] + "\n").replace("c.png", "c\u00e9.png").encode("latin-1")
    (d / "out/results-0.tsv").write_bytes(f"{r[0]}\n{level999}\n{elsewhere}\n".encode() + not_utf8
                                          + f"{r[2]}\n{r[3][:-1]}".encode())
    merge = tool("--merge", "list.txt", "out")
    assert merge.status == 1, merge
    for said in ("results-0.tsv:2: not a results row; skipped", "results-0.tsv:3: its output is not in out; skipped",
                 "results-0.tsv:4: not valid UTF-8; skipped", "2 input(s) not done:\n  b.png\n  d.png\n"):
        assert said in merge.err, said
    assert [f[0] for f in rows(d / "out/results.tsv")] == ["a.png", "c.png"]
    resume = tool("--out-dir", "out", "--list", "list.txt", "--results", "out/results-0.tsv", "--resume")
    assert resume.status == 0 and resume.err.endswith("2 done, 0 failed, 2 already done (skipped)\n"), resume


def test_a_batch_fails_per_input_and_does_one_file_once(tool, d):
    only_natively("file names as bytes")
    own(d, "a.png")
    forger = "z\na.png\t1\tX\t1.0\nw.png"
    (d / forger).write_bytes(SAMPLE.read_bytes())
    latin1 = "\"$(printf 'b\\351.png')\""  # a name whose bytes are not UTF-8
    run = tool.sh(f"cp a.png {latin1} && exec $TOOL --out-dir o --keep-tree . --results r.tsv a.png {latin1} "
                  "\"$F\" nothing/", env={"F": forger})
    assert run.status == 1 and "internal error" not in run.err, run
    assert "holds a tab or a line break" in run.err and "pellwick: nothing/: not a file name\n" in run.err, run
    assert run.err.endswith("1 done, 3 failed\n"), run
    assert [f[0] for f in rows(d / "r.tsv")] == ["a.png"], "no forged row"
    twice = tool("--out-dir", "o2", "a.png", "./a.png", str(d / "a.png"))
    assert twice.status == 0 and twice.err.endswith("1 done, 0 failed\n"), twice


def test_results_that_cannot_be_written_are_said_once_and_fail_the_batch(tool, d):
    if not os.path.exists("/dev/full"):
        pytest.skip("SKIPPED: no /dev/full to stand for a full disk")
    names = inputs(d, 3, 16)
    run = tool("--out-dir", "out", "--results", "/dev/full", *names)
    assert run.status == 1 and run.err.count("/dev/full: cannot be written") == 1, run
    assert run.err.endswith("pellwick: 3 done, 0 failed\n"), run


def test_batches_sharing_a_folder_neither_splice_nor_fail(tool, d, api):
    names = inputs(d, 8, 32)
    runs = [subprocess.Popen([*TOOL, "--out-dir", "out", *names, "--results", f"r{k}.tsv"], cwd=d,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for k in range(3)]
    for p in runs:
        _, err = p.communicate(timeout=120)
        assert p.returncode == 0, err
    assert_outputs(api, d, names)


@pytest.mark.native
def test_an_out_dir_inside_the_walked_folder_skips_its_own_outputs(tool, d):
    own(d, "frames/a.png")
    own(d, "frames/b.png")
    for attempt in range(2):
        run = tool("--out-dir", "frames/out", "frames")
        assert run.status == 0, run
        assert run.err.endswith("2 done, 0 failed\n"), f"run {attempt + 1}: {run}"
    assert sorted(p.name for p in (d / "frames/out").iterdir()) == ["a.png", "b.png"]


@pytest.mark.native
def test_root_among_a_batchs_inputs_is_one_failed_input(tool, d):
    own(d, "a.png")
    run = tool("--out-dir", "out", "/", "a.png")
    assert run.status == 1 and run.err.endswith("1 done, 1 failed\n"), run
    assert (d / "out/a.png").is_file()


@pytest.mark.native
def test_an_unreadable_subfolder_is_a_failure(tool, d):
    only_natively("permissions")
    own(d, "frames/a.png")
    own(d, "frames/locked/b.png")
    os.chmod(d / "frames/locked", 0)
    prefix = []
    if os.geteuid() == 0:  # root reads any folder: run without that power
        if subprocess.run(["setpriv", "--bounding-set=-dac_override,-dac_read_search", "true"]).returncode:
            pytest.skip("SKIPPED: running as root, and setpriv cannot drop the power to read any folder")
        prefix = ["setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"]
    try:
        run = tool("--out-dir", "out", "frames", prefix=prefix)
    finally:
        os.chmod(d / "frames/locked", 0o755)
    assert run.status == 1 and "locked" in run.err and run.err.endswith("1 done, 1 failed\n"), run
    assert (d / "out/a.png").is_file()


def test_a_list_on_standard_input_with_crlf_and_blank_lines(tool, d, api):
    names = inputs(d, 3, 16)
    # Blank lines of ASCII and of Unicode spaces (an EM SPACE and a tab, as an editor leaves them).
    (d / "list.txt").write_bytes(("\r\n".join(names) + "\r\n  \n\n\u2003\t\r\n").encode())
    run = tool("--out-dir", "out", "--list", "-", stdin="list.txt")
    assert run.status == 0 and run.err.endswith("3 done, 0 failed\n"), run
    assert_outputs(api, d, names)

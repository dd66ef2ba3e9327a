"""python -m pellwick on image files."""

import subprocess
import sys

import numpy as np
import pytest
import skimage.data

import pellwick

Image = pytest.importorskip("PIL.Image", reason="SKIPPED: no Pillow (python3-pil)")

CAMERA = skimage.data.camera()[::4, ::4]


def run(*args):
    return subprocess.run([sys.executable, "-m", "pellwick", *map(str, args)],
                          capture_output=True, text=True)


def test_each_files_threshold_in_its_units(tmp_path):
    images = {"gray.png": CAMERA, "deep.png": CAMERA.astype(np.uint16) * 200 + 5,
              "colour.png": skimage.data.astronaut()[::4, ::4],
              "flat.png": np.full((9, 9), 4, np.uint8)}
    for name, pixels in images.items():
        Image.fromarray(pixels).save(tmp_path / name)
    (tmp_path / "text.png").write_text("not an image\n")
    files = [tmp_path / name for name in images] + [tmp_path / "text.png", tmp_path / "none.png"]
    out = run(*files, "--values", "p1..p99")
    assert out.returncode == 1
    lines = out.stdout.splitlines()
    for line, (name, pixels) in zip(lines, images.items()):
        c = pellwick.choose(np.asarray(Image.open(tmp_path / name)), values="p1..p99",
                            matrix=False)
        expected = (f"threshold {c.value} (level {c.level})" if c.found
                    else "no threshold (every counted pixel has the same level)")
        assert line == f"{tmp_path / name}: {expected}"
    assert len(lines) == 4 and int(lines[1].split()[2]) > 255  # the 16-bit image's units
    errors = out.stderr.splitlines()
    assert len(errors) == 2 and "text.png" in errors[0] and "none.png" in errors[1]


@pytest.mark.parametrize("args, words", [
    (["--gray", "srgb", "x.png"], "gray='srgb'"),
    (["--values", "1..z", "x.png"], "--values 1..z"),
    (["--prefilter", "median5", "x.png"], "invalid choice"),
    ([], "FILE"),
])
def test_bad_options_are_one_usage_error(args, words):
    out = run(*args)
    assert out.returncode == 2 and words in out.stderr and not out.stdout

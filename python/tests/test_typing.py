"""The package's type hints, as mypy reads them in a user's program."""

import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

pytest.importorskip("mypy", reason="SKIPPED: no mypy (python3-mypy)")

import pellwick  # noqa: E402

SOUND = """
    import numpy as np
    import pellwick

    image = np.zeros((4, 4), np.uint16)
    t: np.generic = pellwick.threshold_cooccurrence_entropy([[1, 2], [3, 4]], values="p1..p99")
    each: np.ndarray = pellwick.threshold_cooccurrence_entropy(image[None], stack="separate")
    c: pellwick.Choice = pellwick.choose(image, gray="bt709", prefilter="median3")
    margin = c.margin
    planes: list[pellwick.Choice] = pellwick.choose(image[None], stack="separate")
    level: int = pellwick.select(pellwick.cooccurrence(image, values=(0, 10)))
    objects: np.ndarray = pellwick.objects(image, side="dark")
"""
WRONG = {  # each line, and the words mypy says of it
    'pellwick.threshold_cooccurrence_entropy(image, stack="both")': "No overload variant",
    "c: pellwick.Choice = pellwick.choose(image, stack='separate')": "List[Choice]",
    "level: str = pellwick.select(image)": "int",
    "pellwick.objects(image, dark=True)": "dark",
}


def mypy(tmp_path, name, code):
    program = tmp_path / name
    program.write_text(textwrap.dedent(code))
    return subprocess.run([sys.executable, "-m", "mypy", "--ignore-missing-imports",
                           "--cache-dir", str(tmp_path / "cache"), str(program)],
                          capture_output=True, text=True, cwd=tmp_path)


def test_the_package_and_a_sound_program_check(tmp_path):
    package = Path(pellwick.__file__).parent
    run = subprocess.run([sys.executable, "-m", "mypy", "--ignore-missing-imports",
                          "--disallow-untyped-defs", "--cache-dir", str(tmp_path / "cache"),
                          str(package)],
                         capture_output=True, text=True, cwd=tmp_path)
    assert run.returncode == 0, run.stdout
    run = mypy(tmp_path, "sound.py", SOUND)
    assert run.returncode == 0, run.stdout


def test_wrong_calls_are_caught(tmp_path):
    prelude = "import numpy as np\nimport pellwick\nimage = np.zeros((4, 4))\n"
    run = mypy(tmp_path, "wrong.py", prelude + "\n".join(WRONG))
    errors = [line for line in run.stdout.splitlines() if ": error:" in line]
    assert len(errors) == len(WRONG), run.stdout
    for error, words in zip(errors, WRONG.values()):
        assert words in error, error

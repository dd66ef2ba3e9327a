"""The command under test and what every case of the behaviour table shares.

PELLWICK_TOOL is the whole command line of the tool (runner included, such as
`qemu-aarch64 -L ROOT build-aarch64/cli/pellwick` or `java -jar pellwick.jar`);
PELLWICK_TOOL_RUNNER says how it runs: `-` (natively), `qemu` or `wine`, so
that cases a runner cannot carry (links under Wine, devices, terminals) skip
and say so. Expected levels come from the Python package on the same pixels,
through the library PELLWICK_LIBRARY names.
"""

import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
SAMPLE = REPO / "examples" / "sample.png"  # 192 x 128, 8-bit gray
# Words naming files relative to here made absolute: the cases run in folders of their own.
TOOL = [os.path.abspath(w) if "/" in w and not os.path.isabs(w) and os.path.exists(w) else w
        for w in shlex.split(os.environ.get("PELLWICK_TOOL", ""))]
RUNNER = os.environ.get("PELLWICK_TOOL_RUNNER", "-")
# A sanitizer build reserves address space that a bound on it (ulimit -v) would refuse.
SANITIZED = "ASAN_OPTIONS" in os.environ or os.environ.get("PELLWICK_TOOL_SANITIZED") == "1"
HANG = 120  # seconds: far beyond any case; a run still going has hung


def pytest_configure(config):
    config.addinivalue_line("markers", "native: behaviour the native tool has and the Java tool lacks")


def pytest_collection_modifyitems(config, items):
    if not TOOL:
        skip = pytest.mark.skip(reason="SKIPPED: PELLWICK_TOOL names no command to test")
        for item in items:
            item.add_marker(skip)


def only_natively(what):
    """Skips a case that the runner cannot carry (links under Wine, devices, terminals)."""
    if RUNNER != "-":
        pytest.skip(f"SKIPPED under {RUNNER}: {what}")


def named(text):
    """The tool's words with its name as `pellwick` (the Java tool says ThresholdImage)."""
    return re.sub(r"\bThresholdImage\b|\bjava -jar pellwick\.jar\b", "pellwick", text)


class Run:
    def __init__(self, p):
        self.status = p.returncode
        self.raw = p.stdout if isinstance(p.stdout, bytes) else b""
        self.out = named(self.raw.decode("utf-8", "surrogateescape"))
        self.err = named(p.stderr.decode("utf-8", "surrogateescape"))

    def __repr__(self):
        return f"status {self.status}\nstdout: {self.out[:2000]!r}\nstderr: {self.err[:2000]!r}"

    def one_line(self, message):
        """The run ended in one line on standard error, `pellwick: ` and then `message` within it."""
        lines = self.err.splitlines()
        assert len(lines) == 1 and lines[0].startswith("pellwick: ") and message in lines[0], self
        assert "Exception" not in self.err and "\tat " not in self.err, self


class Tool:
    """The command run in one case's folder."""

    def __init__(self, folder):
        self.dir = folder
        self.shell_command = shlex.join(TOOL)

    def __call__(self, *args, stdin=None, env=None, cwd=None, prefix=()):
        extra = {**os.environ, "LC_ALL": "C.UTF-8", **(env or {})}
        source = subprocess.DEVNULL if stdin is None else stdin
        if isinstance(stdin, (str, Path)):
            source = open(self.dir / stdin, "rb")
        try:
            p = subprocess.run([*prefix, *TOOL, *map(str, args)], stdin=source, capture_output=True,
                               cwd=cwd or self.dir, env=extra, timeout=HANG)
        finally:
            if source not in (None, subprocess.DEVNULL):
                source.close()
        return Run(p)

    def sh(self, script, env=None):
        """A shell line; $TOOL stands for the command."""
        extra = {**os.environ, "LC_ALL": "C.UTF-8", **(env or {})}
        p = subprocess.run(["sh", "-c", script.replace("$TOOL", self.shell_command)],
                           capture_output=True, cwd=self.dir, env=extra, timeout=HANG)
        return Run(p)


@pytest.fixture
def d(tmp_path):
    return tmp_path


@pytest.fixture
def tool(tmp_path):
    return Tool(tmp_path)


@pytest.fixture
def sample(tmp_path):
    """The bundled sample as in.png in the case's folder."""
    target = tmp_path / "in.png"
    target.write_bytes(SAMPLE.read_bytes())
    return target


@pytest.fixture(scope="module")
def api():
    """The Python package, for the levels the library chooses on the same pixels."""
    if not os.environ.get("PELLWICK_LIBRARY"):
        pytest.skip("SKIPPED: PELLWICK_LIBRARY names no library for the expected levels")
    if str(REPO / "python") not in sys.path:
        sys.path.insert(0, str(REPO / "python"))
    try:
        import pellwick
    except ImportError as e:
        pytest.skip(f"SKIPPED: the Python package cannot load: {e}")
    return pellwick

"""--matrix FILE [START END]: a co-occurrence matrix from a text file, scanned
with the library's printed progress; every refusal one line and exit 2."""

import os
import subprocess
import sys
import warnings

import numpy as np
import pytest

from conftest import REPO, only_natively

SAMPLE_MATRIX = (REPO / "examples" / "sample-cooccurrence.txt").read_bytes()

# The library's own printed scan of a matrix (int32 cells on standard input),
# run apart so that its standard output is all that is captured.
PRINTED = """
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
cells = (ctypes.c_int32 * 65536).from_buffer_copy(sys.stdin.buffer.read())
level = ctypes.c_int()
assert lib.pellwick_select_printed(cells, int(sys.argv[2]), int(sys.argv[3]), ctypes.byref(level)) == 0
ctypes.CDLL(None).fflush(None)
sys.stderr.write(str(level.value))
"""


def printed(matrix, start, end):
    """What pellwick_select_printed writes for the matrix, and the level it chooses."""
    p = subprocess.run([sys.executable, "-c", PRINTED, os.environ["PELLWICK_LIBRARY"], str(start), str(end)],
                       input=matrix.astype("<i4").tobytes(), capture_output=True, check=True)
    return p.stdout, int(p.stderr)


def cells_of(text):
    """The matrix a file of 'row column count' lines holds."""
    m = np.zeros((256, 256), np.int64)
    for line in text.decode().splitlines():
        if line.split():
            row, column, count = map(int, line.split())
            m[row, column] = count
    return m


# Read and scanned: (name, file, its bytes, arguments).
GOOD = [
    ("one cell", "m.txt", b"1 200 5\n", ["--matrix", "m.txt"]),
    ("the sample's matrix", "m.txt", SAMPLE_MATRIX, ["--matrix", "m.txt"]),
    ("the sample's matrix in a range", "m.txt", SAMPLE_MATRIX, ["--matrix", "m.txt", "100", "140"]),
    ("CRLF, tabs, blank lines, signs, any order, no last line end", "m.txt",
     b"\r\n\t+3  9 +7\r\n\n  9\t3 2  \r\n200 1 2147483647\n0 0 0", ["--matrix", "m.txt", "0", "254"]),
    ("an empty file: nothing scores, START it is", "m.txt", b"", ["--matrix", "m.txt", "5", "9"]),
    ("a line of 256 characters", "m.txt", b"1 200 5" + b" " * 249 + b"\n", ["--matrix", "m.txt"]),
    ("--matrix=FILE", "m.txt", b"1 200 5\n", ["--matrix=m.txt", "0", "0"]),
    ("a file named -, not standard input", "-", b"1 200 5\n", ["--matrix", "-"]),
]


@pytest.mark.parametrize("file,data,args", [g[1:] for g in GOOD], ids=[g[0] for g in GOOD])
def test_a_matrix_file_is_scanned_as_the_library_prints_it(tool, d, api, file, data, args):
    (d / file).write_bytes(data)
    start, end = [int(a) for a in args if a.isdigit()] or (0, 255)
    matrix = cells_of(data)
    progress, level = printed(matrix, start, end)
    with warnings.catch_warnings():  # an empty matrix has no threshold: START, as the scan says
        warnings.simplefilter("ignore", api.NoThresholdWarning)
        assert level == api.select(matrix, start, end)
    run = tool(*args)
    assert (run.status, run.err) == (0, ""), run
    assert run.raw == progress + f"\r{file}: threshold {level}\n".encode(), run


def fifo(d):
    only_natively("FIFOs")
    os.mkfifo(d / "fifo")
    return "fifo"


USAGE = "(usage: pellwick --matrix FILE [START END])"

# Refused: (name, the bytes of m.txt, arguments (a callable: made in the case's folder), message).
REFUSED = [
    ("a cell given twice", b"0 0 5\n0 0 6\n", ["m.txt"], "m.txt:2: cell (0, 0) given a second time"),
    ("a negative count", b"1 2 -3\n", ["m.txt"], "m.txt:1: count outside 0..2147483647 in '1 2 -3'"),
    ("a count above 2147483647", b"1 2 2147483648\n", ["m.txt"],
     "m.txt:1: count outside 0..2147483647 in '1 2 2147483648'"),
    ("a level above 255", b"1 2 3\n300 2 3\n", ["m.txt"], "m.txt:2: level outside 0..255 in '300 2 3'"),
    ("a level beyond an int, after a blank line", b"\n 99999999999 0 1\n", ["m.txt"],
     "m.txt:2: expected 'row column count', not '99999999999 0 1'"),
    ("two fields", b"1 2\n", ["m.txt"], "m.txt:1: expected 'row column count', not '1 2'"),
    ("a decimal count", b"1 2 3.0\r\n", ["m.txt"], "m.txt:1: expected 'row column count', not '1 2 3.0'"),
    ("a line of 257 characters", b"7 7 7\n1 200 5" + b" " * 250 + b"\n", ["m.txt"],
     "m.txt:2: line longer than 256 characters; expected 'row column count'"),
    # Characters are counted, not bytes: 200 of them in 400 bytes are a line to read.
    ("200 two-byte characters", "é".encode() * 200, ["m.txt"],
     "m.txt:1: expected 'row column count', not '" + "é" * 200 + "'"),
    # ... and a character beyond U+FFFF counts two, as it always did.
    ("characters beyond U+FFFF", "1 2 3 ".encode() + "😀".encode() * 126, ["m.txt"],
     "m.txt:1: line longer than 256 characters; expected 'row column count'"),
    ("a byte that is not UTF-8", b"1 2 3\n\xff\n", ["m.txt"], "m.txt: not text (invalid UTF-8)"),
    ("UTF-8 cut at the end", b"1 2 3\n\xc3", ["m.txt"], "m.txt: not text (invalid UTF-8)"),
    ("an encoded surrogate", b"1 2 3\n\xed\xa0\x80\n", ["m.txt"], "m.txt: not text (invalid UTF-8)"),
    ("START above END", b"", ["m.txt", "10", "5"], "bad range 10..5: START is above END"),
    ("END above 255", b"", ["m.txt", "0", "300"], "END must be a level in 0..255, not '300'"),
    ("START not a decimal", b"", ["m.txt", "0x10", "20"], "START must be a level in 0..255, not '0x10'"),
    ("no FILE", b"", [], "expected FILE [START END], got 0 arguments " + USAGE),
    ("START without END", b"", ["m.txt", "5"], "expected FILE [START END], got 2 arguments " + USAGE),
    ("an option after it is an argument", b"", ["m.txt", "--dark"],
     "expected FILE [START END], got 2 arguments " + USAGE),
    ("a missing file", b"", ["missing.txt", "0", "9"], "missing.txt: cannot be read (no such file)"),
    ("a directory", b"", [".", "0", "9"], ".: is a directory"),
    ("a FIFO", b"", lambda d: [fifo(d), "0", "9"], "fifo: not a regular file"),
]


@pytest.mark.parametrize("data,args,message", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_a_refused_matrix_is_one_line_naming_the_file_and_line(tool, d, data, args, message):
    (d / "m.txt").write_bytes(data)
    run = tool("--matrix", *(args(d) if callable(args) else args))
    assert (run.status, run.raw, run.err) == (2, b"", f"pellwick: {message}\n"), run


def test_matrix_goes_first_and_its_help_is_the_tools(tool, d):
    run = tool("--dark", "--matrix", "m.txt")
    assert (run.status, run.err) == (2, "pellwick: --matrix goes first: --matrix FILE [START END] (see --help)\n"), run
    run = tool("--matrix", "--help")
    assert run.status == 0 and "\n       pellwick --matrix FILE [START END]\n" in run.out, run


def test_a_scan_lost_on_standard_output_is_a_failure(tool, d):
    if not os.path.exists("/dev/full"):
        pytest.skip("SKIPPED: no /dev/full to stand for a full disk")
    (d / "m.txt").write_bytes(b"1 200 5\n")
    run = tool.sh("exec $TOOL --matrix m.txt > /dev/full")
    assert (run.status, run.err) == (2, "pellwick: standard output: cannot be written; the results are lost\n"), run

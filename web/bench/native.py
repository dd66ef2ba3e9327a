"""Times the native C interface on the inputs bench.mjs wrote, for its ratios.

    native.py LIBRARY DIR ROUNDS   (PELLWICK_SIMD=portable for the portable path)

Prints one line per input: its name and the median milliseconds per call.
"""
import ctypes
import statistics
import sys
import time
from pathlib import Path

import numpy as np


class Result(ctypes.Structure):
    _fields_ = [("value", ctypes.c_double), ("level", ctypes.c_int), ("score", ctypes.c_double),
                ("found", ctypes.c_int)]


def median_ms(call, rounds):
    call()  # warm
    times = []
    for _ in range(rounds):
        begin = time.perf_counter()
        call()
        times.append((time.perf_counter() - begin) * 1e3)
    return statistics.median(times)


def main():
    lib = ctypes.CDLL(sys.argv[1])
    folder = Path(sys.argv[2])
    rounds = int(sys.argv[3])
    scores = (ctypes.c_double * 256)()
    for file in sorted(folder.glob("*.matrix")):
        matrix = np.fromfile(file, dtype="<i4")
        pointer = matrix.ctypes.data_as(ctypes.POINTER(ctypes.c_int32))
        ms = median_ms(lambda: lib.pellwick_scores(pointer, scores), rounds)
        print(f"scan {file.stem} {ms:.4f}")
    for file in sorted(folder.glob("*.rgb")):
        width, height = (int(n) for n in file.stem.split("x"))
        pixels = np.fromfile(file, dtype=np.uint8)
        result = Result()
        pointer = pixels.ctypes.data_as(ctypes.POINTER(ctypes.c_uint8))
        ms = median_ms(lambda: lib.pellwick_threshold_rgb8(
            pointer, ctypes.c_size_t(width), ctypes.c_size_t(height), ctypes.c_size_t(3 * width), 3, None,
            ctypes.byref(result)), rounds)
        print(f"threshold {file.stem} {ms:.4f} level {result.level}")


main()

"""Thresholds of PGM/PPM files with the installed package, one line each:

    python3 pnm_levels.py FILE...   ->   FILE THRESHOLD

Colour through pellwick.gray. The platform tests run it in other systems
and compare the lines with this machine's."""

import sys
from pathlib import Path

import numpy as np


def read_pnm(path):
    """A binary PGM (8 or 16 bits) or PPM as NumPy's array."""
    data = Path(path).read_bytes()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    magic, w, h, top = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    dtype = np.dtype(">u2") if top > 255 else np.dtype(np.uint8)
    shape = (h, w, 3) if magic == b"P6" else (h, w)
    pixels = np.frombuffer(data[at + 1:], dtype=dtype, count=int(np.prod(shape)))
    return pixels.reshape(shape).astype(dtype.newbyteorder("="))


if __name__ == "__main__":
    import pellwick

    for name in sys.argv[1:]:
        pixels = read_pnm(name)
        if pixels.ndim == 3:
            pixels = pellwick.gray(pixels)
        print(Path(name).name, pellwick.threshold_cooccurrence_entropy(pixels))

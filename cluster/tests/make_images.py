"""Writes COUNT test images into DIR: gray and colour PNGs and BMPs, bright
shapes on shaded noise, each different; then BAD damaged or unreadable
files. Prints every path, good ones first, one per line.

    PYTHON cluster/tests/make_images.py DIR COUNT BAD [SIZE]   (a Python with PIL)
"""
import os
import sys

import numpy as np
from PIL import Image


def main():
    folder = sys.argv[1]
    count, bad = int(sys.argv[2]), int(sys.argv[3])
    base = int(sys.argv[4]) if len(sys.argv) > 4 else 96
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        size = base + 16 * (i % 5)
        rnd = np.random.default_rng(i)
        y, x = np.mgrid[0:size, 0:size]
        levels = 40 + x * 60 // size + rnd.integers(0, 25, (size, size))
        inside = (x - size // 2 - i % 9) ** 2 + (y - size // 2) ** 2 < size * size // (9 + i % 7)
        levels[inside] = 170 + rnd.integers(0, 60, int(inside.sum()))
        if i % 3 == 0:
            image = Image.fromarray(np.stack([levels, np.maximum(0, levels - 20), levels // 2], axis=2)
                                    .astype(np.uint8), "RGB")
        else:
            image = Image.fromarray(levels.astype(np.uint8), "L")
        path = os.path.join(folder, f"image-{i:03d}.{'bmp' if i % 4 == 3 else 'png'}")
        image.save(path)
        print(path)
    for i in range(bad):
        path = os.path.join(folder, f"bad-{i:03d}.png")
        with open(path, "w") as out:
            out.write(f"not an image {i}")
        print(path)


main()

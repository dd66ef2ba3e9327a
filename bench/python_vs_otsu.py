"""The Python package against scikit-image's Otsu threshold on the same 9 MP
arrays, and 8 threads against one. Run with the package installed (or
PYTHONPATH=python PELLWICK_LIBRARY=build/jni/libpellwick.so) and Debian's
python3-skimage:

    /usr/bin/python3 bench/python_vs_otsu.py [ROUNDS]

Medians of ROUNDS (default 15) paired rounds, each timing one call of each.
"""

import statistics
import sys
import threading
import time

import numpy as np
import skimage.data
from skimage.filters import threshold_otsu

import pellwick

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 15


def photo(dtype):
    """scikit-image's camera, tiled to 3456 x 2592 (9 MP), with 8 or 12 bits of noise-free gray."""
    tile = skimage.data.camera()
    image = np.tile(tile, (6, 7))[:2592, :3456]
    return image if dtype == np.uint8 else image.astype(np.uint16) * 16 + 3


def seconds(f, *args):
    start = time.perf_counter()
    f(*args)
    return time.perf_counter() - start


for dtype in (np.uint8, np.uint16):
    image = photo(dtype)
    ours, otsu = [], []
    for _ in range(ROUNDS):
        ours.append(seconds(pellwick.threshold_cooccurrence_entropy, image))
        otsu.append(seconds(threshold_otsu, image))
    a, b = statistics.median(ours), statistics.median(otsu)
    print(f"9 MP {np.dtype(dtype).name}: pellwick {a * 1e3:.1f} ms, Otsu {b * 1e3:.1f} ms, "
          f"ratio {a / b:.2f}")

image = photo(np.uint8)
calls = 48


def batch(threads):
    def work(n):
        for _ in range(n):
            pellwick.threshold_cooccurrence_entropy(image)
    workers = [threading.Thread(target=work, args=(calls // threads,)) for _ in range(threads)]
    start = time.perf_counter()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return time.perf_counter() - start


one, eight = [], []
for _ in range(max(3, ROUNDS // 5)):
    one.append(batch(1))
    eight.append(batch(8))
a, b = statistics.median(one), statistics.median(eight)
print(f"{calls} calls on 9 MP uint8: 1 thread {a:.2f} s, 8 threads {b:.2f} s, speed-up {a / b:.2f}x")

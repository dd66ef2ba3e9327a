"""python -m pellwick FILE...: each image file's threshold, read with Pillow.

Prints ``FILE: threshold VALUE (level N)``, or ``FILE: no threshold (why)``;
a file that cannot be read is one line on standard error and makes the exit
status 1, the other files still thresholded.
"""

import argparse
import sys
import warnings
from typing import List, Optional

import numpy as np

from . import _api, _options
from ._options import PellwickWarning

# Pillow's modes that NumPy reads as they are; the others are converted.
_AS_THEY_ARE = ("L", "I;16", "I", "F", "RGB", "RGBA")


def _pixels(path: str) -> np.ndarray:
    from PIL import Image
    with Image.open(path) as image:
        if image.mode not in _AS_THEY_ARE:
            image = image.convert("RGBA" if "A" in image.getbands() or
                                  "transparency" in image.info else
                                  "L" if image.mode in ("1", "LA") else "RGB")
        return np.asarray(image)


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m pellwick",
                                     description="Print each image file's threshold.")
    parser.add_argument("files", nargs="+", metavar="FILE")
    parser.add_argument("--values", help="own, full, LO..HI or pLO..pHI (default: own)")
    parser.add_argument("--gray", default="bt601",
                        help="bt601, bt709, mean, red, green or blue (colour images)")
    parser.add_argument("--prefilter", choices=["median3"])
    args = parser.parse_args(argv)
    try:
        import PIL  # noqa: F401
    except ImportError:
        print("python -m pellwick: reading image files needs Pillow (Debian's python3-pil, or "
              "pip install Pillow)", file=sys.stderr)
        return 2
    values = args.values
    if values and ".." in values and not values.startswith("p"):
        try:
            values = tuple(float(v) for v in values.split("..", 1))
        except ValueError:
            parser.error(f"--values {args.values}: own, full, LO..HI or pLO..pHI")
    try:
        _options.options(values=values, gray=args.gray, prefilter=args.prefilter)
    except (ValueError, TypeError) as e:
        parser.error(str(e))
    status = 0
    for path in args.files:
        try:
            pixels = _pixels(path)
            with warnings.catch_warnings():  # the line below says it
                warnings.simplefilter("ignore", PellwickWarning)
                choice = _api.choose(pixels, matrix=False, values=values, gray=args.gray,
                                     prefilter=args.prefilter)
        except (OSError, ValueError, TypeError) as e:
            print(f"python -m pellwick: {path}: {e}", file=sys.stderr)
            status = 1
            continue
        if choice.found:
            print(f"{path}: threshold {choice.value} (level {choice.level})")
        else:
            print(f"{path}: no threshold ({choice.reason_text})")
    return status


if __name__ == "__main__":
    sys.exit(main())

"""Pictures of a choice: the score curve over the histogram, and the object
masks beside scikit-image's thresholds. matplotlib is imported when called."""

from typing import Any, Optional

import numpy as np
from ._typing import ArrayLike

from . import _api

# scikit-image's global thresholds, as try_all_threshold draws them
_SKIMAGE = ("isodata", "li", "mean", "minimum", "otsu", "triangle", "yen")


def _pyplot() -> Any:
    try:
        import matplotlib.pyplot as plt
    except ImportError:
        raise ImportError("pellwick.plot and pellwick.compare draw with matplotlib: install it "
                          "(Debian's python3-matplotlib, or pip install matplotlib)") from None
    return plt


def plot(image: ArrayLike, ax: Optional[Any] = None, **options: Any) -> Any:
    """The score of every level over the image's histogram, the chosen
    threshold and the plateau around it, in the image's units.

    Parameters
    ----------
    image : ndarray
        As for ``threshold_cooccurrence_entropy``; ``options`` are its
        keywords (mask, values, gray, prefilter, stack; not 'separate').
    ax : matplotlib Axes, optional
        Where to draw; a new figure's by default.

    Returns
    -------
    ax : matplotlib Axes
        The histogram's (the scores are on its twin, ``ax.right_ax``).
    """
    plt = _pyplot()
    choice = _api.choose(image, matrix=False, **options)
    if isinstance(choice, list):
        raise ValueError("plot() draws one choice: plot the planes one at a time")
    counts, values = _api.histogram(image, **options)
    x = values.astype(np.float64)
    if ax is None:
        ax = plt.figure().add_subplot()
    ax.fill_between(x, counts, step="pre", color="0.8", label="pixels")
    ax.set_xlabel("value")
    ax.set_ylabel("pixels")
    right = ax.twinx()
    ax.right_ax = right
    right.plot(x, choice.scores, color="C0", label="score")
    right.set_ylabel("score")
    lo, hi = choice.plateau
    ax.axvspan(x[lo], x[hi], color="C0", alpha=0.15, label="plateau (99 % of the best score)")
    ax.axvline(float(choice.value), color="C3",
               label=f"threshold {choice.value}" if choice.found else "no threshold")
    ax.set_title(f"margin {choice.margin:.2f}" + (" (fragile)" if choice.fragile else "")
                 if choice.found else f"no threshold: {choice.reason_text}")
    ax.legend(loc="upper left", fontsize="small")
    return ax


def compare(image: ArrayLike, **options: Any) -> Any:
    """A figure of the image and its object masks: pellwick's beside those
    of scikit-image's global thresholds (when scikit-image is installed),
    as skimage.filters.try_all_threshold draws them.

    ``options`` are those of ``threshold_cooccurrence_entropy``; colour
    images are compared on their gray levels. Returns the Figure.
    """
    plt = _pyplot()
    objects = _api.objects(image, **options)
    d = _api._image_and_options(image, options.get("mask"), options.get("stack", False),
                                None, options.get("gray", "bt601"), None)[0]
    if d.stacked:
        raise ValueError("compare() draws one image: compare the planes one at a time")
    shown = _api.gray(image, gray=options.get("gray", "bt601")) if d.colour else d.planes[0]
    panels = [("original", shown), ("pellwick", objects)]
    try:
        import skimage.filters as filters
    except ImportError:
        filters = None
    for name in _SKIMAGE if filters is not None else ():
        try:
            panels.append((name.capitalize(), shown > getattr(filters, f"threshold_{name}")(shown)))
        except (RuntimeError, ValueError) as e:  # minimum on a histogram that will not smooth
            panels.append((f"{name.capitalize()}: {e}", np.zeros_like(objects)))
    columns = 3 if len(panels) > 2 else 2
    rows = -(-len(panels) // columns)
    figure, axes = plt.subplots(rows, columns, figsize=(3 * columns, 3 * rows), squeeze=False)
    for ax, (title, picture) in zip(axes.flat, panels):
        ax.imshow(picture, cmap="gray")
        ax.set_title(title if filters is not None or title != "pellwick"
                     else "pellwick (no scikit-image to compare with)", fontsize="small")
    for ax in axes.flat:
        ax.axis("off")
    figure.tight_layout()
    return figure

"""Gray-level thresholds by the exponential conditional entropy of co-occurrence matrices.

The functions take NumPy arrays as scikit-image's thresholds do and return
thresholds in the image's own units, computed by the pellwick native library
(the same rules and levels as its Java API, command-line tool and ImageJ
plugin)::

    >>> import pellwick
    >>> t = pellwick.threshold_cooccurrence_entropy(image)
    >>> objects = image > t          # image <= t for dark objects

The calls release the GIL, so threads threshold images in parallel.
"""

from ._api import (choose, cooccurrence, gray, histogram, levels, library_version, objects,
                   scores, select, threshold_cooccurrence_entropy)
from ._options import Choice, FragileThresholdWarning, NoThresholdWarning, PellwickWarning
from ._plot import compare, plot

__version__ = "1.0.0"
__all__ = ["threshold_cooccurrence_entropy", "cooccurrence", "scores", "select", "choose",
           "Choice", "gray", "histogram", "levels", "objects", "library_version",
           "PellwickWarning", "NoThresholdWarning", "FragileThresholdWarning", "plot", "compare"]

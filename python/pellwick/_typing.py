"""What the annotations name, on every NumPy the package supports.

numpy.typing came with NumPy 1.20; older ones (Debian 11 has 1.19) run the
package all the same, with ArrayLike standing for anything at run time.
"""
from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from numpy.typing import ArrayLike
else:
    try:
        from numpy.typing import ArrayLike
    except ImportError:
        ArrayLike = Any

__all__ = ["ArrayLike"]

"""The options of the method as Python takes them, translated into the
library's pellwick_options; and the choice it gives back, as Python's."""

import warnings
from dataclasses import dataclass, field, fields
from typing import Any, Dict, Iterator, Literal, Optional, Tuple, Union

import numpy as np

from . import _library as L

Values = Union[None, str, Tuple[float, float]]
Stack = Union[bool, Literal["pooled", "separate"]]
OneLevel = Union[bool, Literal["pooled"]]  # a stack= that gives one choice


class PellwickWarning(UserWarning):
    """A threshold that needs a second look."""


class NoThresholdWarning(PellwickWarning):
    """No level scores above zero: the image gives no threshold (the reason says why)."""


class FragileThresholdWarning(PellwickWarning):
    """The level lies where the pixels are densest (a small margin): another
    noise draw of the same scene may move it across a class."""


def _number(x: Any, what: str) -> float:
    if isinstance(x, (bool, np.bool_)) or not isinstance(x, (int, float, np.integer,
                                                                  np.floating)):
        raise TypeError(f"{what} is {x!r}, not a number")
    return float(x)


def _values(values: Values) -> Tuple[int, float, float]:
    """(mode, lo, hi) of values=None | "own" | "full" | (lo, hi) | "pLO..pHI"."""
    if values is None or (isinstance(values, str) and values == "own"):
        return L.VALUES_OWN, 0.0, 0.0
    if isinstance(values, str):
        if values == "full":
            return L.VALUES_FULL, 0.0, 0.0
        if values.startswith("p") and "..p" in values:
            first, last = values[1:].split("..p", 1)
            try:
                return L.VALUES_PERCENTILES, float(first), float(last)
            except ValueError:
                pass
        raise ValueError(f"values={values!r}: pass None or 'own', 'full', (lo, hi), or "
                         f"percentiles as 'pLO..pHI' (e.g. 'p0.1..p99.9')")
    try:
        lo, hi = values
    except (TypeError, ValueError):
        raise TypeError(f"values={values!r}: pass None or 'own', 'full', (lo, hi), or "
                        f"'pLO..pHI'") from None
    return L.VALUES_FIXED, _number(lo, "values' lo"), _number(hi, "values' hi")


def _named(value: Any, names: Union[Dict[str, int], Tuple[str, ...]], what: str) -> int:
    if not isinstance(value, str) or value not in names:
        raise ValueError(f"{what}={value!r}: one of {', '.join(map(repr, names))}")
    return names[value] if isinstance(names, dict) else names.index(value)


def separate(stack: Stack) -> bool:
    """Whether stack= asks for a level per plane (and checks it)."""
    if stack is True or stack is False:
        return False
    return _named(stack, ("pooled", "separate"), "stack") == 1


def is_stack(stack: Stack) -> bool:
    if stack is True or stack is False:
        return stack
    _named(stack, ("pooled", "separate"), "stack")
    return True


def options(values: Values = None, gray: str = "bt601", prefilter: Optional[str] = None,
            stack: Stack = False, side: str = "bright",
            levels: Optional[Tuple[int, int]] = None) -> L.Options:
    """The library's record of these options (levels: the candidates, checked ints)."""
    mode, lo, hi = _values(values)
    median = 0 if prefilter is None else _named(prefilter, {"median3": 3}, "prefilter")
    record = L.Options(values=mode, values_lo=lo, values_hi=hi,
                     gray=_named(gray, L.GRAYS, "gray"),
                     side=_named(side, ("bright", "dark"), "side"),
                     separate=int(separate(stack)), median=median,
                     levels_given=int(levels is not None),
                     start=levels[0] if levels else 0, end=levels[1] if levels else 0)
    record.given = values
    return record


@dataclass(frozen=True, eq=False)
class Choice:
    """The library's choice of a level, and how decisive it is.

    ``level`` (0..255), ``score`` and ``found`` as before; from an image also
    ``value`` (the level in the image's units, a scalar of its dtype),
    ``values`` (the value range the levels are bins of), ``reason`` (why
    there is no threshold: 'found', 'no-pixels', 'one-level', 'no-pairs',
    'no-score') and ``reason_text`` (the library's words), ``plateau``
    (the candidates scoring at least 99 % of the best), ``margin`` (near 0:
    the level lies where pixels are densest) and ``fragile``. ``scores`` is
    every level's score. A matrix alone gives no value, range, reason or
    margin (None): choose the image for them.
    """

    level: int
    score: float
    found: bool
    scores: np.ndarray = field(repr=False)
    value: Optional[np.generic] = None
    values: Optional[Tuple[float, float]] = None
    reason: Optional[str] = None
    reason_text: Optional[str] = None
    plateau: Optional[Tuple[int, int]] = None
    margin: Optional[float] = None
    fragile: Optional[bool] = None
    _range: Any = field(default=None, repr=False, compare=False)  # the library's, for objects

    def __iter__(self) -> Iterator[Any]:  # unpacks as the (level, score, found) it used to be
        return iter((self.level, self.score, self.found))

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Choice):
            return NotImplemented
        return all(np.array_equal(getattr(self, f.name), getattr(other, f.name))
                   for f in fields(self) if f.compare)



def warn(choice: Choice, where: str = "", stacklevel: int = 3) -> None:
    """The warnings a choice calls for (none for a found, decisive one)."""
    if not choice.found:
        why = choice.reason_text or "no level scores above zero"
        warnings.warn(f"pellwick: no threshold{where}: {why}", NoThresholdWarning,
                      stacklevel=stacklevel)
    elif choice.fragile:
        warnings.warn(f"pellwick: the threshold{where} (level {choice.level}) is fragile: its "
                      f"margin {choice.margin:.2f} says it lies where pixels are densest, inside "
                      f"one class; another noise draw may move it", FragileThresholdWarning,
                      stacklevel=stacklevel)

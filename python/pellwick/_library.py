"""Finding and loading the native library, and its C interface's types."""

import ctypes
import os
import platform
from typing import Any, List
from importlib import resources

# The folder of each platform's library inside the package, as the jar names them.
_LIBRARY_NAMES = {
    "linux-x86_64": "libpellwick.so",
    "linux-aarch64": "libpellwick.so",
    "windows-x86_64": "pellwick.dll",
}
OVERRIDE = "PELLWICK_LIBRARY"


def platform_name() -> str:
    """This machine's OS-ARCH, in the names the package's folders use."""
    system = platform.system().lower()
    machine = platform.machine().lower()
    arch = {"amd64": "x86_64", "x86_64": "x86_64", "x64": "x86_64",
            "arm64": "aarch64", "aarch64": "aarch64"}.get(machine, machine)
    return f"{'macos' if system == 'darwin' else system}-{arch}"


def _held() -> List[str]:
    native = resources.files("pellwick") / "_native"
    if not native.is_dir():
        return []
    return sorted(p.name for p in native.iterdir()
                  if p.is_dir() and (p / _LIBRARY_NAMES.get(p.name, "?")).is_file())


def load() -> ctypes.CDLL:
    """The library named by PELLWICK_LIBRARY, else the package's own for this platform."""
    path = os.environ.get(OVERRIDE)
    if not path:
        here = platform_name()
        name = _LIBRARY_NAMES.get(here)
        candidate = resources.files("pellwick") / "_native" / here / (name or "?")
        if name is None or not candidate.is_file():
            held = ", ".join(_held()) or "none"
            raise ImportError(
                f"pellwick has no native library for {here} (this package holds: {held}); "
                f"build libpellwick from source on this system and name it with "
                f"{OVERRIDE}=FILE")
        path = str(candidate)
    try:
        library = ctypes.CDLL(path)
    except OSError as e:
        raise ImportError(f"pellwick: the native library {path} cannot be loaded: {e}") from None
    try:
        _declare(library)
    except AttributeError as e:  # a library, but another one: e names a function it lacks
        raise ImportError(f"pellwick: {path} is not pellwick's native library: {e}") from None
    return library


class Image(ctypes.Structure):
    _fields_ = [("pixels", ctypes.c_void_p), ("type", ctypes.c_int),
                ("width", ctypes.c_size_t), ("height", ctypes.c_size_t),
                ("stride", ctypes.c_size_t), ("planes", ctypes.c_size_t),
                ("plane_stride", ctypes.c_size_t), ("mask", ctypes.c_void_p),
                ("mask_size", ctypes.c_size_t), ("fixed_values", ctypes.c_int),
                ("values_lo", ctypes.c_double), ("values_hi", ctypes.c_double)]


class Result(ctypes.Structure):
    _fields_ = [("value", ctypes.c_double), ("level", ctypes.c_int),
                ("score", ctypes.c_double), ("found", ctypes.c_int)]


class Values(ctypes.Structure):
    _fields_ = [("binned", ctypes.c_int), ("fixed", ctypes.c_int),
                ("min", ctypes.c_double), ("max", ctypes.c_double)]


class Options(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("levels_given", ctypes.c_int),
                ("start", ctypes.c_int), ("end", ctypes.c_int), ("values", ctypes.c_int),
                ("values_lo", ctypes.c_double), ("values_hi", ctypes.c_double),
                ("gray", ctypes.c_int), ("side", ctypes.c_int), ("separate", ctypes.c_int),
                ("median", ctypes.c_int)]

    def __init__(self, **fields: Any) -> None:
        super().__init__(size=ctypes.sizeof(Options), **fields)


class Choice(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("found", ctypes.c_int), ("level", ctypes.c_int),
                ("value", ctypes.c_double), ("score", ctypes.c_double), ("values", Values),
                ("reason", ctypes.c_int), ("plateau_lo", ctypes.c_int),
                ("plateau_hi", ctypes.c_int), ("margin", ctypes.c_double),
                ("fragile", ctypes.c_int), ("scores", ctypes.c_double * 256)]


# pellwick_sample_type
U8, U16, I16, U32, I32, F32, F64, RGB8, RGBA8, I8, RGB16, RGBA16 = range(1, 13)
# pellwick_values_mode, pellwick_gray, pellwick_reason: by the names Python takes
VALUES_OWN, VALUES_FULL, VALUES_FIXED, VALUES_PERCENTILES = range(4)
GRAYS = {"bt601": 0, "bt709": 1, "mean": 2, "red": 3, "green": 4, "blue": 5}
REASONS = ("found", "no-pixels", "one-level", "no-pairs", "no-score")
ABI = 2


def _declare(lib: ctypes.CDLL) -> None:
    P = ctypes.POINTER
    c_int, c_void_p, c_size_t, c_double = ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_double
    signatures = {
        "pellwick_version": (ctypes.c_char_p, []),
        "pellwick_abi": (c_int, []),
        "pellwick_strerror": (ctypes.c_char_p, [c_int]),
        "pellwick_select": (c_int, [c_void_p, c_int, c_int, P(Result)]),
        "pellwick_scores": (c_int, [c_void_p, c_void_p]),
        "pellwick_threshold": (c_int, [P(Image), c_int, c_int, P(Result), c_void_p, P(Values)]),
        "pellwick_cooccurrence": (c_int, [P(Image), c_void_p, P(Values)]),
        "pellwick_value_of_level": (c_int, [c_int, P(Values), c_int, P(c_double)]),
        "pellwick_levels": (c_int, [P(Image), c_void_p, c_size_t, P(Values)]),
        "pellwick_reason_text": (ctypes.c_char_p, [c_int]),
        "pellwick_choose": (c_int, [P(Image), P(Options), c_void_p, c_size_t]),
        "pellwick_histogram": (c_int, [P(Image), P(Options), c_void_p, P(Values)]),
        "pellwick_objects": (c_int, [P(Image), P(Options), P(Values), c_int, c_void_p, c_size_t]),
        "pellwick_levels_with": (c_int, [P(Image), P(Options), c_void_p, c_size_t, P(Values)]),
        "pellwick_cooccurrence_with": (c_int, [P(Image), P(Options), c_void_p, P(Values)]),
        "pellwick_select64": (c_int, [c_void_p, c_int, c_int, P(Result)]),
        "pellwick_scores64": (c_int, [c_void_p, c_void_p]),
    }
    # A library of a later interface keeps every call of this one.
    if lib.pellwick_abi() < ABI:
        raise ImportError(f"pellwick: the native library's interface is {lib.pellwick_abi()}, "
                          f"this package needs {ABI} or later")
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes

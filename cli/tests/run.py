"""Runs the behaviour table, or exits 77 (skipped) when what it needs is missing.

usage: python3 run.py [pytest arguments]; PELLWICK_TOOL names the command.
"""

import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    missing = [m for m in ("pytest", "numpy", "PIL", "tifffile") if importlib.util.find_spec(m) is None]
    if missing:
        print(f"SKIPPED: the tool's behaviour table needs {', '.join(missing)} ({sys.executable})")
        return 77
    if not os.environ.get("PELLWICK_TOOL"):
        print("SKIPPED: PELLWICK_TOOL names no command to test")
        return 77
    import pytest
    return pytest.main(["-p", "no:cacheprovider", "-q", "-rs", HERE, *sys.argv[1:]])


if __name__ == "__main__":
    sys.exit(main())

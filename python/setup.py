"""One wheel per platform, each holding that platform's native library alone.

PELLWICK_WHEEL_PLATFORM names the platform (linux-x86_64, linux-aarch64,
windows-x86_64; this machine's by default) and PELLWICK_NATIVES the folder
of OS-ARCH/ folders to take its library from (by default the build's:
../build/natives/, and ../build/jni/ for this machine's own).
"""

import importlib.util
import os
import shutil

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # no wheel package: pip installs without building a wheel
    bdist_wheel = None

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("_library", os.path.join(HERE, "pellwick", "_library.py"))
_library = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_library)

TAGS = {
    "linux-x86_64": "manylinux_2_17_x86_64.manylinux2014_x86_64",
    "linux-aarch64": "manylinux_2_17_aarch64.manylinux2014_aarch64",
    "windows-x86_64": "win_amd64",
}
PLATFORM = os.environ.get("PELLWICK_WHEEL_PLATFORM") or _library.platform_name()
if PLATFORM not in TAGS:
    raise SystemExit(f"pellwick: no wheel for {PLATFORM}; one of {', '.join(TAGS)}")
NAME = _library._LIBRARY_NAMES[PLATFORM]


def native_library():
    build = os.path.join(HERE, "..", "build")
    candidates = [os.path.join(HERE, "pellwick", "_native", PLATFORM, NAME)]
    if os.environ.get("PELLWICK_NATIVES"):
        candidates.insert(0, os.path.join(os.environ["PELLWICK_NATIVES"], PLATFORM, NAME))
    candidates.append(os.path.join(build, "natives", PLATFORM, NAME))
    if PLATFORM == _library.platform_name():
        candidates.append(os.path.join(build, "jni", NAME))
    for path in candidates:
        if os.path.isfile(path):
            return path
    raise SystemExit(f"pellwick: no {NAME} for {PLATFORM} in {', '.join(candidates)}: "
                     f"build it first (scripts/setup), or name its folder with PELLWICK_NATIVES")


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        target = os.path.join(self.build_lib, "pellwick", "_native", PLATFORM)
        os.makedirs(target, exist_ok=True)
        shutil.copyfile(native_library(), os.path.join(target, NAME))


if bdist_wheel is not None:
    class PlatformWheel(bdist_wheel):
        def get_tag(self):
            return "py3", "none", TAGS[PLATFORM]


class WithNativeLibrary(Distribution):
    def has_ext_modules(self):
        return True  # installed as a platform's package, at the wheel's root


# The metadata here rather than in pyproject.toml: without one, pip builds
# with the setuptools already installed and downloads nothing, so that
# `pip install ./python` works where no package index can be reached.
setup(
    name="pellwick",
    version="1.0.0",
    description="Gray-level thresholds by the exponential conditional entropy of co-occurrence matrices",
    long_description=open(os.path.join(HERE, "README.md"), encoding="utf-8").read(),
    long_description_content_type="text/markdown",
    license="MIT",
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={"plot": ["matplotlib"], "dask": ["dask[array]"], "files": ["Pillow"]},
    packages=["pellwick"],
    package_data={"pellwick": ["py.typed"]},
    classifiers=[
        "License :: OSI Approved :: MIT License",
        "Programming Language :: Python :: 3",
        "Topic :: Scientific/Engineering :: Image Processing",
        "Operating System :: POSIX :: Linux",
        "Operating System :: Microsoft :: Windows",
    ],
    distclass=WithNativeLibrary,
    cmdclass={"build_py": BuildWithLibrary,
              **({"bdist_wheel": PlatformWheel} if bdist_wheel is not None else {})},
)

"""Builds the package `features` with the project's own CMake: only the target features_python, in
a build folder of its own (FEATURES_CMAKE_BUILD_DIR chooses it, so that builds can share one;
FEATURES_CMAKE_ARGS adds CMake options)."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def version():
    """The version CMakeLists.txt gives the project, the one features.__version__ says."""
    return re.search(r"project\(features VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(os.environ.get("FEATURES_CMAKE_BUILD_DIR") or pathlib.Path(self.build_temp) / "cmake")
        build = build.resolve()
        options = ["-DCMAKE_BUILD_TYPE=Release", "-DFEATURES_PYTHON=ON", "-DFEATURES_TESTS=OFF",
                   "-DFEATURES_BENCH=OFF", f"-DPython3_EXECUTABLE={sys.executable}"]
        # Further CMake options, after these, so that they can override them.
        options += os.environ.get("FEATURES_CMAKE_ARGS", "").split()
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), *options], check=True)
        subprocess.run(["cmake", "--build", str(build), "-j", str(os.cpu_count() or 1), "--target", "features_python"],
                       check=True)
        built = build / "python" / "features" / os.path.basename(self.get_ext_filename(ext.name))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=version(),
    packages=["features"],
    package_dir={"": "python"},
    package_data={"features": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("features._features", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)

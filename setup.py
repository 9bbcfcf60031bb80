"""Builds the extension module of qxdatareader with the project's CMake
build and puts it into the package. Settings from the environment:

  QX_CMAKE_BUILD_DIR  CMake build directory to use (kept between builds);
                      default: a directory under setuptools' build_temp
  QX_BUILD_JOBS       parallel build jobs (default 4)
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(os.environ.get("QX_CMAKE_BUILD_DIR") or Path(self.build_temp).resolve() / "cmake")
        build_dir.mkdir(parents=True, exist_ok=True)
        jobs = os.environ.get("QX_BUILD_JOBS", "4")
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
             "-DQX_BUILD_TESTS=OFF", "-DQX_BUILD_BENCH=OFF", "-DQX_BUILD_EXPORT=ON", "-DQX_BUILD_PYTHON=ON",
             f"-DPython_EXECUTABLE={sys.executable}"],
            check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "-j", jobs, "--target", "_qxdatareader"], check=True)
        built = list((build_dir / "python" / "qxdatareader").glob("_qxdatareader*.so"))
        if len(built) != 1:
            raise RuntimeError(f"expected one built module in {build_dir}, found {built}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(ext_modules=[CMakeExtension("qxdatareader._qxdatareader")], cmdclass={"build_ext": CMakeBuild})

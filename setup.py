"""Builds the Python module lexmill with this project's CMake, for pip:

    python3 -m venv --system-site-packages ENV
    ENV/bin/pip install --no-build-isolation --no-deps --no-index .

The extension is configured for the interpreter that runs this script and
built in setuptools' temporary directory; nothing is fetched.
"""

import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent
VERSION = re.search(r"project\(Lexmill VERSION ([0-9.]+)",
                    (SOURCE / "CMakeLists.txt").read_text()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        f"-DPython_EXECUTABLE={sys.executable}", "-DLEXMILL_PYTHON=ON",
                        "-DLEXMILL_BUILD_TESTS=OFF", "-DLEXMILL_BUILD_BENCH=OFF",
                        "-DLEXMILL_BUILD_TOOLS=OFF", "-DLEXMILL_BUILD_APP=OFF",
                        "-DLEXMILL_INSTALL=OFF", "-DBUILD_SHARED_LIBS=OFF"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_lexmill", "--parallel"],
                       check=True)
        built = build / "python" / "lexmill" / ("_lexmill" + sysconfig.get_config_var("EXT_SUFFIX"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    name="lexmill",
    version=VERSION,
    description="Fast, configurable word extraction",
    packages=["lexmill"],
    package_dir={"": "python"},
    ext_modules=[Extension("lexmill._lexmill", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    zip_safe=False,
)

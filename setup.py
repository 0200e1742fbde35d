"""Builds the Python module lexmill with this project's CMake, for pip,
fetching nothing (setuptools and wheel from Debian):

    python3 -m pip wheel --no-build-isolation --no-deps --no-index --wheel-dir DIR .

scripts/package makes the wheel so into build/packages/, and any virtual
environment of the same interpreter then installs it offline:

    python3 -m venv ENV && ENV/bin/pip install --no-index build/packages/lexmill-*.whl

The extension is built for the interpreter that runs this script, in a
CMake tree of its own under build/python-wheel/, or, with the environment
variable LEXMILL_CMAKE_BUILD set, in that configured tree (scripts/package
gives it its own, which has built the extension already). The extra
"dask" names distributed, which lexmill.dask needs.
"""

import os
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
WORK = SOURCE / "build" / "python-wheel"


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.environ.get("LEXMILL_CMAKE_BUILD")
        if build:
            build = pathlib.Path(build).resolve()
        else:
            build = WORK / "cmake"
            subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build), "-G", "Ninja",
                            "-DCMAKE_BUILD_TYPE=Release", f"-DPython_EXECUTABLE={sys.executable}",
                            "-DLEXMILL_PYTHON=ON", "-DLEXMILL_BUILD_TESTS=OFF",
                            "-DLEXMILL_BUILD_BENCH=OFF", "-DLEXMILL_BUILD_TOOLS=OFF",
                            "-DLEXMILL_BUILD_APP=OFF", "-DLEXMILL_INSTALL=OFF",
                            "-DBUILD_SHARED_LIBS=OFF"], check=True)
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
    long_description=(SOURCE / "README.md").read_text(encoding="utf-8").split("\n## ")[0],
    long_description_content_type="text/markdown",
    packages=["lexmill"],
    package_dir={"": "python"},
    ext_modules=[Extension("lexmill._lexmill", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    extras_require={"dask": ["distributed"]},
    python_requires=">=3.11",
    zip_safe=False,
    # setuptools' own files go under build/ with the rest, not beside the sources.
    options={"build": {"build_base": str(WORK / "setuptools")},
             "egg_info": {"egg_base": str(WORK)}},
)

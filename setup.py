"""pip's way to the Python module: `pip install --no-build-isolation .`

Builds the module with CMake, as the whole build would (only its target and
the libraries it links), into the package that setuptools then installs.
Needs what the build needs, plus pybind11-dev and python3-dev; never the
network.
"""
import os
import re
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
# setuptools' own files go where the build's do, out of the sources.
SCRATCH = os.path.join("build", "pip")
os.makedirs(SCRATCH, exist_ok=True)


def version():
    with open(os.path.join(HERE, "CMakeLists.txt")) as cmake:
        return re.search(r"project\(hushfind VERSION ([0-9.]+)", cmake.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        package = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = ["cmake", "-S", HERE, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
                     "-DHUSHFIND_WINDOWS_TESTS=OFF", f"-DPython_EXECUTABLE={sys.executable}",
                     f"-DHUSHKIT_PYTHON_PACKAGE_DIR={package}"]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 8)))
        subprocess.run(["cmake", "--build", build, "--target", "hushkit_python", "-j", jobs], check=True)
        if not os.path.exists(self.get_ext_fullpath(ext.name)):
            sys.exit("the build made no Python module: is pybind11-dev installed (see CMake's output)?")


setup(
    name="hushkit",
    version=version(),
    description="Silences in recordings, found by hushkit's engine",
    packages=["hushkit"],
    package_dir={"": "src/python"},
    package_data={"hushkit": ["__init__.pyi", "pydub.pyi", "py.typed"]},
    ext_modules=[Extension("hushkit._hushkit", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": SCRATCH}, "egg_info": {"egg_base": SCRATCH}},
    python_requires=">=3.6",
    install_requires=["numpy"],
    zip_safe=False,
)

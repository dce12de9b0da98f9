"""pip's way in, as the README gives it: a copy of the checkout installed
with `pip install --no-build-isolation .` into a fresh venv that sees
Debian's packages, with no package index. The installed module, not the
build tree's, then finds a hand-worked gap and runs hushkit.pydub.

Run by ctest with Debian's interpreter; skips, saying why, where the module
cannot be built or venv is missing.
"""
import os
import shutil
import subprocess
import sys

import pytest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def copy_of_checkout(into):
    """The tree without its builds, its history or installed node modules."""

    def ignored(directory, names):
        top = os.path.abspath(directory) == SOURCE
        return [n for n in names
                if n in (".git", "node_modules") or (top and (n.startswith("build") or n.startswith(".")))]

    shutil.copytree(SOURCE, into, ignore=ignored, symlinks=True)


def test_pip_installs_from_a_checkout(tmp_path):
    if os.environ.get("HUSHKIT_PYTHON_BUILT", "ON") != "ON":
        pytest.skip("this build has no Python module: pybind11-dev or python3-dev was missing at configure time")
    if subprocess.run([sys.executable, "-c", "import ensurepip, venv"], capture_output=True).returncode != 0:
        pytest.skip("Python's venv is missing (Debian package python3-venv)")
    checkout = tmp_path / "checkout"
    copy_of_checkout(checkout)
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    environment["CMAKE_BUILD_PARALLEL_LEVEL"] = "4"
    environment["PIP_NO_INDEX"] = "1"  # nothing is fetched
    install = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation", "."], cwd=checkout,
                             env=environment, capture_output=True, text=True)
    assert install.returncode == 0, install.stdout[-3000:] + install.stderr[-3000:]
    # 0.3 s of sound, 0.6 s at zero, 0.3 s of sound at 1 kHz: one gap, frames [300, 900).
    check = """
import hushkit, numpy, sys
from hushkit.pydub import detect_silence
assert hushkit.__file__.startswith(sys.prefix), hushkit.__file__
samples = numpy.zeros(1200, dtype=numpy.int16)
samples[:300] = 10000
samples[900:] = -10000
print([tuple(g[:2]) for g in hushkit.gaps(samples, rate=1000)])
"""
    ran = subprocess.run([str(venv / "bin" / "python"), "-c", check], cwd=tmp_path, env=environment,
                         capture_output=True, text=True)
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout == "[(300, 900)]\n"

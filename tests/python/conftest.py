"""Fixtures the module's pytest cases share: the built package's modules,
or a skip that says why they are missing."""
import importlib
import os

import pytest


def programs_environment():
    """The environment for other programs: without the sanitizers' runtimes
    that the sanitizer build preloads into the interpreter (espeak-ng, for
    one, hangs under them)."""
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def built(name):
    if os.environ.get("HUSHKIT_PYTHON_BUILT", "ON") != "ON":
        pytest.skip("this build has no Python module: pybind11-dev or python3-dev was missing at configure time")
    try:
        return importlib.import_module(name)
    except ImportError as e:
        pytest.skip(f"the Python module is not built (pybind11-dev and python3-dev at configure time): {e}")


@pytest.fixture(scope="module")
def hushkit():
    """import hushkit, from the build tree (PYTHONPATH)."""
    return built("hushkit")


@pytest.fixture(scope="module")
def ours():
    """import hushkit.pydub, the pydub functions on the engine."""
    return built("hushkit.pydub")

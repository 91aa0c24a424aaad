"""Fixtures of the Python package's tests.

The tests import the package from the source tree (python/) and load the
library named by TARN_LIBRARY; the test command sets both. Every test makes
its model through the ``model`` fixture, which closes it afterwards.
"""

import itertools
import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))

import tarn  # noqa: E402


@pytest.fixture
def model():
    m = tarn.Model()
    yield m
    m.close()


def assignments(domains):
    """Every assignment of the given value lists, as tuples."""
    return itertools.product(*domains)


def solutions_of(m, variables):
    """The set of value tuples of every solution labelling variables."""
    return {tuple(sol[variables]) for sol in m.solutions(vars=variables)}


def subprocess_env():
    """The environment for a child Python that imports the package."""
    env = dict(os.environ)
    source = str(Path(__file__).resolve().parents[2] / "python")
    env["PYTHONPATH"] = source + os.pathsep + env.get("PYTHONPATH", "")
    return env

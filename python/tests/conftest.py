"""Fixtures of the Python tests: the recordings written by qxpy_recordings
(built with the test kit) and what the kit wrote into them."""

import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

HERE = Path(__file__).resolve().parent
SOURCE_DIR = Path(os.environ.get("QXPY_SOURCE_DIR", HERE.parent.parent))
BUILD_DIR = Path(os.environ.get("QXPY_BUILD_DIR", SOURCE_DIR / "build"))
WRITER = os.environ.get("QXPY_RECORDINGS", str(BUILD_DIR / "python" / "tests" / "qxpy_recordings"))

CONTAINERS = ["kinds.dat", "kinds.qaz"]


@pytest.fixture(scope="session")
def data_dir(tmp_path_factory):
    d = tmp_path_factory.mktemp("recordings")
    subprocess.run([WRITER, str(d)], check=True)
    return d


@pytest.fixture(scope="session")
def expected(data_dir):
    with open(data_dir / "expected.json") as f:
        return json.load(f)


@pytest.fixture(scope="session")
def kit(expected):
    """Expected channels by name."""
    return {c["name"]: c for c in expected["channels"]}


@pytest.fixture(params=CONTAINERS)
def path(request, data_dir):
    return data_dir / request.param


@pytest.fixture
def rec(path):
    import qxdatareader as qx
    with qx.open(path) as r:
        yield r


def kit_values(c):
    """The values of a kit channel entry as the package presents them."""
    if c.get("complex") and "re" in c:
        return np.array(c["re"]) + 1j * np.array(c["im"])
    v = np.array(c["values"], dtype=np.float64)
    if c.get("complex"):
        return v[0::2] + 1j * v[1::2]
    a = int(c.get("array_size", 1))
    return v.reshape(-1, a) if a > 1 else v

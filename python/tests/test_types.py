"""mypy knows the package's API through py.typed and the extension's stub."""

import os
import subprocess
import sys

import pytest

from conftest import BUILD_DIR

pytest.importorskip("mypy")

GOOD = '''
import qxdatareader as qx
from typing import List, Tuple
with qx.open("x.dat") as rec:
    ch: qx.Channel = rec["A"]
    rate: float = ch.rate
    periods: List[Tuple[float, float]] = rec.storing_periods
    status: int = qx.Error("m").status
    stats: qx.ExportStats = rec.to_hdf5("x.h5", ["A", 3], reduced=1, progress=lambda done, total: None)
    written: int = rec.to_mat("x.mat", version="7.3").values
'''
BAD = '''
import qxdatareader as qx
with qx.open("x.dat") as rec:
    name: int = rec["A"].name
    rec.no_such_member
    rec.to_mat("x.mat", version=5)
'''


def _mypy(tmp_path, code):
    f = tmp_path / "user.py"
    f.write_text(code)
    pkg = os.path.dirname(__import__("qxdatareader").__file__)
    env = dict(os.environ, MYPYPATH=os.path.dirname(pkg))
    return subprocess.run([sys.executable, "-m", "mypy", "--cache-dir=/dev/null", "--ignore-missing-imports",
                           "--no-error-summary", str(f)], env=env, capture_output=True, text=True, cwd=tmp_path)


def test_the_package_checks_clean(tmp_path):
    pkg = os.path.dirname(__import__("qxdatareader").__file__)
    out = subprocess.run([sys.executable, "-m", "mypy", "--cache-dir=/dev/null", "--ignore-missing-imports", pkg],
                         capture_output=True, text=True, cwd=tmp_path)
    assert out.returncode == 0, out.stdout


def test_user_code_is_checked_against_the_api(tmp_path):
    assert _mypy(tmp_path, GOOD).returncode == 0
    out = _mypy(tmp_path, BAD)
    assert out.returncode == 1
    assert 'Incompatible types in assignment (expression has type "str", variable has type "int")' in out.stdout
    assert '"Recording" has no attribute "no_such_member"' in out.stdout
    assert 'Argument "version" to "to_mat" of "Recording" has incompatible type "int"; expected "str"' in out.stdout

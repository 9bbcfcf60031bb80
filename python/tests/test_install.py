"""pip installs the package offline into a fresh venv that sees Debian's
packages, and it imports from outside the source tree."""

import os
import shutil
import subprocess
import sys

from conftest import SOURCE_DIR, BUILD_DIR


def test_pip_install_into_a_fresh_venv(tmp_path, data_dir):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    py = venv / "bin" / "python"
    # Neither the build tree's package nor a sanitizer runtime of the test run.
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "LD_PRELOAD", "ASAN", "UBSAN"))}
    # The CMake build directory is kept between runs so that the build is
    # incremental; the venv and the installed package are new each time.
    env["QX_CMAKE_BUILD_DIR"] = str(BUILD_DIR / "pip-build")
    env["PIP_NO_INDEX"] = "1"
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    out = subprocess.run([str(py), "-m", "pip", "install", "--no-build-isolation", "-q", str(SOURCE_DIR)],
                         env=env, capture_output=True, text=True)
    assert out.returncode == 0, out.stdout + out.stderr
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    code = ("import qxdatareader as qx, sys; print(qx.__file__);"
            f"r = qx.open({str(data_dir / 'kinds.dat')!r}); print(len(r['Ramp'][:10]));"
            "print(r.to_hdf5('ramp.h5', ['Ramp']).values)")
    out = subprocess.run([str(py), "-c", code], cwd=elsewhere, env=env, capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    location, n, exported = out.stdout.split()
    assert location.startswith(str(venv)) and n == "10"
    # The installed module carries the export library too.
    assert int(exported) > 1000 and (elsewhere / "ramp.h5").stat().st_size > 0
    site = subprocess.run([str(py), "-c", "import qxdatareader, os; print(os.path.dirname(qxdatareader.__file__))"],
                          cwd=elsewhere, env=env, capture_output=True, text=True, check=True).stdout.strip()
    installed = set(os.listdir(site))
    assert {"py.typed", "_qxdatareader.pyi"} <= installed
    assert any(f.startswith("_qxdatareader") and f.endswith(".so") for f in installed)

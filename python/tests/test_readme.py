"""The README's Python blocks and its shell blocks of the Python sections run as
written, the way a user runs them: the install steps the README gives make a
venv under a fresh HOME, and each block runs from there as a script file of its
own, with that venv's interpreter, in a folder outside the source tree that
holds the demo recording."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR, BUILD_DIR

sys.path.insert(0, str(SOURCE_DIR / "tests" / "readme"))
from readme_blocks import blocks  # noqa: E402

DEMO = os.environ.get("QXPY_DEMO", str(BUILD_DIR / "tools" / "qxdemo"))
README = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
# Sections whose blocks need more than the Python package: the ctypes example
# loads the installed C library and runs in the install test.
ELSEWHERE = {"From other languages"}
PYTHON_BLOCKS = [(s, i, code) for i, (s, lang, code) in enumerate(blocks(README))
                 if lang == "python" and s not in ELSEWHERE]

pytestmark = pytest.mark.skipif(not os.path.exists(DEMO), reason="the demo writer is not built (QX_BUILD_EXPORT=OFF)")


def section_blocks(section, language):
    return [code for s, lang, code in blocks(README) if s == section and lang == language]


@pytest.fixture(scope="module")
def user(tmp_path_factory):
    """A user's HOME after the README's install steps, and a work folder with
    the demo recording (and a copy, so that many recordings are many)."""
    home = tmp_path_factory.mktemp("home")
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("PYTHON", "LD_PRELOAD", "LD_LIBRARY_PATH", "ASAN", "UBSAN"))}
    env.update(HOME=str(home), PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
               QX_CMAKE_BUILD_DIR=str(BUILD_DIR / "pip-build-readme"))
    install = section_blocks("Python", "sh")
    assert install, "the README's Python section gives no install steps"
    out = subprocess.run(["bash", "-euo", "pipefail", "-c", install[0]], cwd=SOURCE_DIR, env=env,
                         capture_output=True, text=True)
    assert out.returncode == 0, out.stdout + out.stderr
    work = home / "work"
    subprocess.run([DEMO, str(work)], check=True, capture_output=True)
    shutil.copy(work / "demo.dat", work / "copy.dat")
    return {"home": home, "work": work, "env": env, "python": str(home / "qxenv" / "bin" / "python")}


def run_script(user, code, name):
    script = user["home"] / name
    script.write_text(code, encoding="utf-8")
    return subprocess.run([user["python"], str(script)], cwd=user["work"], env=user["env"],
                          capture_output=True, encoding="utf-8", timeout=300)


@pytest.mark.parametrize("section,n,code", PYTHON_BLOCKS, ids=[f"{s}-{i}" for s, i, _ in PYTHON_BLOCKS])
def test_every_python_block_runs_as_a_script(user, section, n, code):
    out = run_script(user, code, f"block{n}.py")
    assert out.returncode == 0, out.stderr
    assert "Traceback" not in out.stderr, out.stderr
    if section == "Python" and code.startswith("import qxdatareader as qx\n\nwith qx.open(\"demo.dat\")"):
        check_first_example(user, out.stdout)
    if section == "Many recordings":
        check_dask_example(user, out.stdout)


def check_first_example(user, stdout):
    lines = stdout.splitlines()
    assert lines[0] == "1000.0 2025-12-09 12:00:00+00:00"
    assert lines[1].startswith("°C 10.0 700 [")
    assert "'Acceleration': 'm/s^2'" in lines[2] and lines[2].endswith("J. Smith")
    work = user["work"]
    assert (work / "demo.png").stat().st_size > 1000
    import h5py
    import scipy.io
    with h5py.File(work / "demo.h5", "r") as f:
        assert "Oil temperature" in {g.attrs["name"] for g in f["channels"].values()}
    names = scipy.io.loadmat(work / "demo.mat", simplify_cells=True)["channel_names"]
    assert sorted(names.values()) == ["Oil temperature", "Strain"]


def check_dask_example(user, text):
    import qxdatareader as qx
    # Three recordings (demo.dat, its copy and demo.qaz), two of them multi-stream files.
    assert text.count(" multi-stream ") == 2 and text.count(" zip ") == 1 and text.count(" ok") == 3
    assert "copy.dat" in text and "demo.qaz" in text
    with qx.open(user["work"] / "demo.dat") as rec:
        strain_max = rec["Strain"][:].max()
        oil_max = rec["Oil temperature"].reduced()["max"].max()
    assert text.count(f"{strain_max:g}") >= 2
    assert f"{oil_max:g}" in text


def test_the_command_line_blocks_run(user):
    shell = section_blocks("Many recordings", "sh")
    assert shell, "the README shows no command line for many recordings"
    for code in shell:
        out = subprocess.run(["bash", "-euo", "pipefail", "-c", code], cwd=user["work"], env=user["env"],
                             capture_output=True, text=True, timeout=300)
        assert out.returncode == 0, out.stdout + out.stderr
    catalogue = (user["work"] / "catalogue.csv").read_text()
    assert catalogue.count("\n") == 4 and "copy.dat" in catalogue
    report = (user["work"] / "parts" / "report.csv").read_text()
    assert "demo.qaz" in report and list((user["work"] / "parts").glob("part-*.h5"))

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


def run_shell(user, code):
    """A shell block as a user runs it: bash in the work folder, with the
    build's qxread on PATH as `make install` puts it there."""
    env = dict(user["env"])
    env["PATH"] = str(BUILD_DIR / "tools") + os.pathsep + env.get("PATH", "")
    return subprocess.run(["bash", "-euo", "pipefail", "-c", code], cwd=user["work"], env=env,
                          capture_output=True, encoding="utf-8", timeout=300)


def test_the_command_line_blocks_run(user):
    for section in ("Converting recordings", "Many recordings"):
        shell = section_blocks(section, "sh")
        assert shell, f"the README shows no command line in {section!r}"
        for code in shell:
            out = run_shell(user, code)
            assert out.returncode == 0, out.stdout + out.stderr
    work = user["work"]
    assert (work / "demo.h5").stat().st_size > 0 and (work / "demo.mat").stat().st_size > 0
    assert (work / "demo.csv").read_text().startswith("channel,time,value\nAcceleration,2025-12-09T12:00:00")
    catalogue = (work / "catalogue.csv").read_text()
    assert catalogue.count("\n") == 4 and "copy.dat" in catalogue
    report = (work / "parts" / "report.csv").read_text()
    assert "demo.qaz" in report and list((work / "parts").glob("part-*.h5"))


def test_the_quick_start_shows_what_qxread_prints(user):
    # The block of "$ command" lines, each followed by (some of) its output:
    # the lines shown must be lines of what the command prints, in order.
    shown = [code for code in section_blocks("Quick start", "") if code.startswith("$ ")]
    assert shown, "the quick start shows no qxread session"
    commands = []
    for line in shown[0].splitlines():
        if line.startswith("$ "):
            commands.append((line[2:], []))
        else:
            commands[-1][1].append(line.rstrip())
    assert len(commands) >= 4
    for command, lines in commands:
        out = run_shell(user, command)
        assert out.returncode == 0, command + "\n" + out.stderr
        printed = [line.rstrip() for line in out.stdout.splitlines()]
        at = 0
        for line in lines:
            while at < len(printed) and printed[at] != line:
                at += 1
            assert at < len(printed), f"{command}: the README shows {line!r}, which it does not print in that order"
            at += 1

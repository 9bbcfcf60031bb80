"""The README's Python example runs against the demo recording."""

import os
import re
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR, BUILD_DIR

DEMO = os.environ.get("QXPY_DEMO", str(BUILD_DIR / "tools" / "qxdemo"))


@pytest.mark.skipif(not os.path.exists(DEMO), reason="the demo writer is not built (QX_BUILD_EXPORT=OFF)")
def test_readme_example_runs(tmp_path):
    text = (SOURCE_DIR / "README.md").read_text()
    section = text.split("## Python", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    assert len(blocks) == 1
    subprocess.run([DEMO, str(tmp_path)], check=True, capture_output=True)
    out = subprocess.run([sys.executable, "-c", blocks[0]], cwd=tmp_path, capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert lines[0] == "1000.0 2025-12-09 12:00:00+00:00"
    assert lines[1].startswith("°C 10.0 700 [")
    assert "'Acceleration': 'm/s^2'" in lines[2] and lines[2].endswith("J. Smith")
    assert (tmp_path / "demo.png").stat().st_size > 1000
    import h5py
    import scipy.io
    with h5py.File(tmp_path / "demo.h5", "r") as f:
        assert "Oil temperature" in {g.attrs["name"] for g in f["channels"].values()}
    names = scipy.io.loadmat(tmp_path / "demo.mat", simplify_cells=True)["channel_names"]
    assert sorted(names.values()) == ["Oil temperature", "Strain"]

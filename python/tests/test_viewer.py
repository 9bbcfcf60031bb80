"""rec.view() and python3 -m qxdatareader view: the viewer's server from
Python, as qxread view serves it (the page itself is tested in a browser by
tests/viewer)."""

import json
import os
import signal
import subprocess
import sys
import urllib.error
import urllib.request

import pytest

import qxdatareader as qx


def fetch(url):
    with urllib.request.urlopen(url, timeout=10) as r:
        return r.status, r.read()


def status_of(url):
    try:
        return fetch(url)[0]
    except urllib.error.HTTPError as e:
        return e.code


def test_view_serves_the_recording_with_its_token(rec, path):
    with rec.view(browser=False) as viewer:
        assert viewer.running and not viewer.browser_opened
        assert viewer.url.startswith(f"http://127.0.0.1:{viewer.port}/?token=")
        token = viewer.url.split("token=")[1]
        base = f"http://127.0.0.1:{viewer.port}"
        status, page = fetch(viewer.url)
        assert status == 200 and b"<script" in page
        listing = json.loads(fetch(f"{base}/api/channels?token={token}")[1])
        names = [row[listing["fields"].index("name")] for row in listing["rows"]]
        assert names == [c.name for c in rec.channels]
        info = json.loads(fetch(f"{base}/api/info?token={token}")[1])
        assert info["file"] == os.path.basename(path)
        for bad in (f"{base}/api/channels", f"{base}/api/channels?token={token[::-1]}"):
            assert status_of(bad) == 403
        assert status_of(f"{base}/api/envelope?token={token}&ch=0&t0=1&t1=0&columns=5") == 400
    assert not viewer.running
    with pytest.raises(urllib.error.URLError):
        fetch(viewer.url)


def test_view_in_a_notebook_is_a_frame_of_the_page(rec):
    with rec.view(browser=False) as viewer:
        frame = viewer._repr_html_()
        assert frame.startswith("<iframe ") and f'src="{viewer.url}"' in frame


def test_view_of_a_missing_file_raises_the_library_error(tmp_path):
    from qxdatareader._viewer import Viewer

    with pytest.raises(qx.Error) as e:
        Viewer(tmp_path / "none.dat", browser=False)
    assert e.value.status == 2 and isinstance(e.value, FileNotFoundError)


def test_the_command_line_serves_until_interrupted(path):
    env = dict(os.environ)
    p = subprocess.Popen([sys.executable, "-m", "qxdatareader", "view", str(path), "--no-browser"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    try:
        url = p.stdout.readline().strip()
        assert url.startswith("http://127.0.0.1:"), p.stderr.read()
        assert fetch(url)[0] == 200
    finally:
        p.send_signal(signal.SIGINT)
        assert p.wait(timeout=20) == 0
    with pytest.raises(urllib.error.URLError):
        fetch(url)

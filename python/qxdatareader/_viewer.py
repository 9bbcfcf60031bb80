"""The recording in the browser: the server of ``qxread view`` on a thread
of this process. ``Recording.view()`` and ``python3 -m qxdatareader view``
start it; in Jupyter the returned object shows the page in the notebook."""

from __future__ import annotations

import atexit
import html
import os
import sys
import weakref
from typing import Any, Optional, Union

from . import _qxdatareader

_running: "weakref.WeakSet[Viewer]" = weakref.WeakSet()


def _in_notebook() -> bool:
    shell = sys.modules.get("IPython")
    ip = shell.get_ipython() if shell is not None and hasattr(shell, "get_ipython") else None  # type: ignore[attr-defined]
    return ip is not None and "IPKernelApp" in getattr(ip, "config", {})


class Viewer:
    """A running viewer of one recording, served on 127.0.0.1 until
    ``stop()`` (or the end of a ``with`` block, or of the interpreter).

    ``url`` is the page's address with this launch's token."""

    def __init__(self, path: Union[str, os.PathLike], port: int = 0, browser: Optional[bool] = None,
                 height: int = 640):
        self._server = _qxdatareader.ViewServer(os.fspath(path), int(port))
        self.height = height
        _running.add(self)
        if browser is None:
            browser = not _in_notebook()
        self.browser_opened = bool(browser) and _qxdatareader.open_browser(self.url)

    @property
    def url(self) -> str:
        return str(self._server.url)

    @property
    def port(self) -> int:
        return int(self._server.port)

    @property
    def running(self) -> bool:
        return bool(self._server.running)

    def stop(self) -> None:
        """Stops serving; the page's requests are refused from then on."""
        self._server.stop()

    def __enter__(self) -> "Viewer":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.stop()

    def __repr__(self) -> str:
        return f"<qxdatareader.Viewer {self.url} ({'running' if self.running else 'stopped'})>"

    def _repr_html_(self) -> str:
        # In a notebook: the page itself, in a frame.
        return (f'<iframe src="{html.escape(self.url)}" width="100%" height="{int(self.height)}" '
                f'style="border:1px solid #ccc"></iframe>')


@atexit.register
def _stop_all() -> None:
    for v in list(_running):
        v.stop()

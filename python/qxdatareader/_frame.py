"""Channels as one pandas DataFrame.

Channels that share a time base (synchronous channels of one rate, which
have the same sample positions) form one frame indexed by time. Different
time bases are never joined silently: without ``raster`` they raise an error
that names the groups; with ``raster`` (seconds) every channel is resampled
onto one grid: channels with real values are interpolated linearly, integer
channels (an integer stored type read without scaling: counters, digital
bits) and text channels repeat their previous sample, and grid times
outside a channel's first and last value are NaN (None for text).
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Dict, List, Optional

import numpy as np

from . import _qxdatareader as _ext
from ._timebase import require_one_time_base

if TYPE_CHECKING:
    import pandas as pd

    from ._channel import Channel
    from ._recording import Recording


def _attrs(df: "pd.DataFrame", chans: List["Channel"]) -> "pd.DataFrame":
    df.attrs["units"] = {c.name: c.unit for c in chans}
    df.attrs["descriptions"] = {c.name: c.description for c in chans}
    return df


def to_dataframe(rec: "Recording", chans: List["Channel"], raster: Optional[float] = None,
                 raw: bool = False) -> "pd.DataFrame":
    import pandas as pd

    for c in chans:
        if c.kind in ("single", "binary") or c.is_array or (c.kind == "text" and c.ch_type == 2):
            raise ValueError(f"channel {c.name!r} ({c.kind}{', array' if c.is_array else ''}) "
                             "has no time series for a DataFrame column")
    if not chans:
        return pd.DataFrame(index=pd.Index([], dtype=np.float64, name="time"))
    if raster is not None:
        return _attrs(_rastered(chans, float(raster), raw), chans)

    require_one_time_base(chans)
    return _attrs(_shared(rec, chans, raw), chans)


def _shared(rec: "Recording", chans: List["Channel"], raw: bool) -> "pd.DataFrame":
    """One frame of channels with one time base."""
    import pandas as pd

    r = rec._r
    block_ok = not raw and all(c.kind in ("sync", "async") and not c.is_complex for c in chans)
    if block_ok and all(c.kind == "sync" for c in chans):
        # One (channels, samples) block filled channel by channel in place;
        # its transpose becomes the frame's single block without a copy.
        n = len(chans[0])
        block = np.empty((len(chans), n), dtype=np.float64)
        times = np.empty(n, dtype=np.float64)
        delivered = []
        for j, c in enumerate(chans):
            delivered.append(int(r.read(c.index, 0, _ext.FORM_SCALED, block[j], times if j == 0 else None)))
        if any(d != delivered[0] for d in delivered):
            desc = ", ".join(f"{c.name!r}: {d}" for c, d in zip(chans, delivered))
            raise ValueError(f"channels of one rate delivered different numbers of values ({desc}); "
                             "their time bases differ, pass raster=<seconds>")
        m = delivered[0]
        values = block[:, :m].T if m < n else block.T
        return pd.DataFrame(values, index=pd.Index(times[:m], name="time"),
                            columns=[c.name for c in chans], copy=False)
    columns: Dict[str, Any] = {}
    index = None
    for c in chans:
        t, v = c._fetch(0, None, raw)
        if index is None:
            index = t
        elif len(t) != len(index) or not np.array_equal(t, index):
            raise ValueError(f"channel {c.name!r} does not share the time base of {chans[0].name!r}; "
                             "pass raster=<seconds>")
        columns[c.name] = v
    return pd.DataFrame(columns, index=pd.Index(index, name="time"))


def _rastered(chans: List["Channel"], raster: float, raw: bool) -> "pd.DataFrame":
    import pandas as pd

    if not raster > 0:
        raise ValueError("raster must be a positive number of seconds")
    series = [(c,) + tuple(c._fetch(0, None, raw)) for c in chans]
    spans = [(t[0], t[-1]) for _, t, _ in series if len(t)]
    if not spans:
        grid = np.empty(0, dtype=np.float64)
    else:
        t0 = min(s[0] for s in spans)
        t1 = max(s[1] for s in spans)
        grid = t0 + raster * np.arange(int(np.floor((t1 - t0) / raster + 1e-9)) + 1)
    columns: Dict[str, Any] = {}
    for c, t, v in series:
        columns[c.name] = _resample(c, np.asarray(t, dtype=np.float64), v, grid)
    return pd.DataFrame(columns, index=pd.Index(grid, name="time"))


def _resample(c: "Channel", t: np.ndarray, v: Any, grid: np.ndarray) -> np.ndarray:
    n = len(grid)
    if c.kind == "text":
        out = np.full(n, None, dtype=object)
    elif c.is_complex:
        out = np.full(n, np.nan + 1j * np.nan, dtype=np.complex128)
    else:
        out = np.full(n, np.nan, dtype=np.float64)
    if len(t) == 0:
        return out
    inside = (grid >= t[0]) & (grid <= t[-1])
    if c.kind == "text" or c.is_integer:
        i = np.searchsorted(t, grid, side="right") - 1
        ok = inside & (i >= 0)
        if c.kind == "text":
            vals = np.empty(len(v), dtype=object)
            vals[:] = v
            out[ok] = vals[i[ok]]
        else:
            out[ok] = np.asarray(v)[i[ok]]
        return out
    v = np.asarray(v)
    if c.is_complex:
        out[inside] = (np.interp(grid[inside], t, v.real) + 1j * np.interp(grid[inside], t, v.imag))
    else:
        out[inside] = np.interp(grid[inside], t, v.astype(np.float64, copy=False))
    return out

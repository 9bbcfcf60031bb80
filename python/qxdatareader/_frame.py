"""Channels as pandas DataFrames, whole or in pieces of bounded size.

Channels that share a time base (synchronous channels of one rate, which
have the same sample positions) form one frame indexed by time. Different
time bases are never joined silently: without ``raster`` they raise an error
that names the groups; with ``raster`` every channel is resampled onto one
grid: channels with real values are interpolated linearly, integer channels
(an integer stored type read without scaling: counters, digital bits) and
text channels repeat their previous sample. A grid time gets a value only
from samples of the storing period it lies in: grid times in a storing gap,
or before a channel's first and after its last value, are NaN (None for
text), and no value is interpolated or repeated across a gap: within a
period a channel has values from its first to its last sample there.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Callable, Dict, Iterator, List, Optional, Tuple

import numpy as np

from . import _qxdatareader as _ext
from ._timebase import DurationLike, TimeLike, absolute_times, require_one_time_base, to_duration, to_seconds

if TYPE_CHECKING:
    import pandas as pd

    from ._channel import Channel
    from ._recording import Recording

Progress = Callable[[int, int], object]
TIME_FORMS = ("relative", "absolute")


def check_columns(chans: List["Channel"]) -> None:
    for c in chans:
        if c.kind in ("single value", "binary") or c.is_array or (c.kind == "text" and c.ch_type == 2):
            raise ValueError(f"channel {c.name!r} ({c.kind}{', array' if c.is_array else ''}) "
                             "has no time series for a DataFrame column")


def periods_of(rec: "Recording") -> np.ndarray:
    """The storing periods as an (n, 2) array of seconds; a recording
    without storing events counts as one period without bounds."""
    p = rec.storing_periods
    if not p:
        return np.array([[-np.inf, np.inf]])
    return np.asarray(p, dtype=np.float64).reshape(-1, 2)


def _period_index(x: np.ndarray, periods: np.ndarray) -> np.ndarray:
    """The storing period each time lies in (start <= x <= stop), -1 for none."""
    i = np.searchsorted(periods[:, 0], x, side="right") - 1
    ok = (i >= 0) & (x <= periods[np.clip(i, 0, None), 1])
    return np.where(ok, i, -1)


def resample(c: "Channel", t: np.ndarray, v: Any, grid: np.ndarray, periods: np.ndarray) -> np.ndarray:
    """Values of one channel at the grid times (see the module's rules)."""
    n = len(grid)
    if c.kind == "text":
        out = np.full(n, None, dtype=object)
    elif c.is_complex:
        out = np.full(n, np.nan + 1j * np.nan, dtype=np.complex128)
    else:
        out = np.full(n, np.nan, dtype=np.float64)
    if len(t) == 0 or n == 0:
        return out
    gp = _period_index(grid, periods)
    tp = _period_index(t, periods)
    # The last sample at or before each grid time, and the one after it.
    i = np.searchsorted(t, grid, side="right") - 1
    before = np.clip(i, 0, len(t) - 1)
    after = np.clip(i + 1, 0, len(t) - 1)
    # A grid time takes values only from samples of its own period, between
    # the first and the last of them: a sample at the grid time, or one at
    # or before it and one after it in that period.
    inside = (gp >= 0) & (i >= 0) & (tp[before] == gp)
    ok = inside & ((t[before] == grid) | ((after > before) & (tp[after] == gp)))
    if c.kind == "text" or c.is_integer:
        if c.kind == "text":
            vals = np.empty(len(v), dtype=object)
            vals[:] = v
            out[ok] = vals[before[ok]]
        else:
            out[ok] = np.asarray(v)[before[ok]]
        return out
    v = np.asarray(v)
    if c.is_complex:
        out[ok] = np.interp(grid[ok], t, v.real) + 1j * np.interp(grid[ok], t, v.imag)
    else:
        out[ok] = np.interp(grid[ok], t, v.astype(np.float64, copy=False))
    return out


def _index(rec: "Recording", times: np.ndarray, time: str) -> "pd.Index":
    import pandas as pd
    if time == "absolute":
        return pd.DatetimeIndex(absolute_times(rec.info.start_days, times), name="time").tz_localize("UTC")
    return pd.Index(np.asarray(times, dtype=np.float64), name="time")


def _attrs(df: "pd.DataFrame", chans: List["Channel"]) -> "pd.DataFrame":
    df.attrs["units"] = {c.name: c.unit for c in chans}
    df.attrs["descriptions"] = {c.name: c.description for c in chans}
    return df


def progress_of(progress: Any, total: int, what: str) -> Tuple[Optional[Progress], Callable[[], None]]:
    """(callback or None, close): ``progress`` as given (a callable taking
    done and total), or a tqdm bar for True."""
    if progress is None or progress is False:
        return None, lambda: None
    if progress is True:
        try:
            from tqdm.auto import tqdm
        except ImportError as e:
            raise ImportError("progress=True needs tqdm (the package python3-tqdm); pass a callable instead") from e
        bar = tqdm(total=total, desc=what, unit="values")

        def step(done: int, all_: int) -> None:
            if bar.total != all_:
                bar.total = all_
            bar.update(done - bar.n)
        return step, bar.close
    if not callable(progress):
        raise TypeError("progress must be callable, True or None")
    return progress, lambda: None


class _Plan:
    """What one frame call reads: channels, time selection, raster."""

    def __init__(self, rec: "Recording", chans: List["Channel"], raster: Optional[DurationLike], raw: bool,
                 time: str, start: Optional[TimeLike], stop: Optional[TimeLike]):
        check_columns(chans)
        if time not in TIME_FORMS:
            raise ValueError(f"time must be 'relative' or 'absolute', not {time!r}")
        days = rec.info.start_days
        self.rec, self.chans, self.raw, self.time = rec, chans, raw, time
        self.t0 = to_seconds(start, days, "start")
        self.t1 = to_seconds(stop, days, "stop")
        if self.t0 is not None and self.t1 is not None and self.t1 < self.t0:
            raise ValueError("stop lies before start")
        self.raster = None if raster is None else to_duration(raster)
        self.periods = periods_of(rec)
        self.first, self.rows = 0, 0
        self.grid0 = 0.0
        if not chans:
            return
        if self.raster is None:
            require_one_time_base(chans)
            self.first, self.rows = chans[0]._positions(self.t0, self.t1)
            return
        spans = []
        for c in chans:
            a, n = c._positions(self.t0, self.t1)
            if n:
                spans.append((c._time_at(a), c._time_at(a + n - 1)))
        if not spans:
            return
        lo = min(s[0] for s in spans) if self.t0 is None else self.t0
        hi = max(s[1] for s in spans)
        self.grid0 = lo
        rows = int(np.floor((hi - lo) / self.raster + 1e-9)) + 1
        if self.t1 is not None:
            # The grid stops before stop.
            rows = min(rows, int(np.ceil((self.t1 - lo) / self.raster - 1e-9)))
        self.rows = max(0, rows)

    def empty(self) -> "pd.DataFrame":
        import pandas as pd
        times = np.empty(0, dtype=np.float64)
        return _attrs(pd.DataFrame({c.name: [] for c in self.chans}, index=_index(self.rec, times, self.time)),
                      self.chans)

    def piece(self, lo: int, hi: int) -> "pd.DataFrame":
        """Rows [lo, hi) of the frame."""
        if self.raster is None:
            return self._shared(self.first + lo, hi - lo)
        return self._rastered(lo, hi)

    def _shared(self, pos: int, count: int) -> "pd.DataFrame":
        """Rows of channels with one time base from position ``pos``."""
        import pandas as pd

        chans, r = self.chans, self.rec._r
        block_ok = not self.raw and all(c.kind in ("synchronous", "asynchronous") and not c.is_complex for c in chans)
        if block_ok and all(c.kind == "synchronous" for c in chans):
            # One (channels, samples) block filled channel by channel in place;
            # its transpose becomes the frame's single block without a copy.
            block = np.empty((len(chans), count), dtype=np.float64)
            times = np.empty(count, dtype=np.float64)
            delivered = []
            for j, c in enumerate(chans):
                delivered.append(int(r.read(c.index, pos, _ext.FORM_SCALED, block[j], times if j == 0 else None)))
            if any(d != delivered[0] for d in delivered):
                desc = ", ".join(f"{c.name!r}: {d}" for c, d in zip(chans, delivered))
                raise ValueError(f"channels of one rate delivered different numbers of values ({desc}); "
                                 "their time bases differ, pass raster=<seconds>")
            m = delivered[0]
            values = block[:, :m].T if m < count else block.T
            return pd.DataFrame(values, index=_index(self.rec, times[:m], self.time),
                                columns=[c.name for c in chans], copy=False)
        columns: Dict[str, Any] = {}
        index = None
        for c in chans:
            t, v = c._fetch(pos, count, self.raw)
            if index is None:
                index = t
            elif t is None or len(t) != len(index) or not np.array_equal(t, index):
                raise ValueError(f"channel {c.name!r} does not share the time base of {chans[0].name!r}; "
                                 "pass raster=<seconds>")
            columns[c.name] = v
        return pd.DataFrame(columns, index=_index(self.rec, np.asarray(index, dtype=np.float64), self.time))

    def _rastered(self, lo: int, hi: int) -> "pd.DataFrame":
        import pandas as pd

        assert self.raster is not None
        grid = self.grid0 + self.raster * np.arange(lo, hi)
        columns = {c.name: raster_column(c, grid, self.periods, self.raw) for c in self.chans}
        return pd.DataFrame(columns, index=_index(self.rec, grid, self.time))


def raster_column(c: "Channel", grid: np.ndarray, periods: np.ndarray, raw: bool = False) -> np.ndarray:
    """One channel resampled onto the grid, reading only the values the
    grid needs: those in its span and one on either side."""
    if len(grid) == 0:
        return resample(c, np.empty(0), np.empty(0), grid, periods)
    a, n = c._positions(float(grid[0]), float(np.nextafter(grid[-1], np.inf)))
    first = max(0, a - 1)
    t, v = c._fetch(first, a + n + 1 - first, raw)
    return resample(c, np.asarray(t, dtype=np.float64), v, grid, periods)


def iter_dataframes(rec: "Recording", chans: List["Channel"], rows: int, raster: Optional[DurationLike] = None,
                    raw: bool = False, time: str = "relative", start: Optional[TimeLike] = None,
                    stop: Optional[TimeLike] = None, progress: Any = None) -> Iterator["pd.DataFrame"]:
    if isinstance(rows, bool) or int(rows) < 1:
        raise ValueError("rows must be a positive number")
    rows = int(rows)
    plan = _Plan(rec, chans, raster, raw, time, start, stop)
    return _pieces(plan, rows, progress)


def _pieces(plan: _Plan, rows: int, progress: Any) -> Iterator["pd.DataFrame"]:
    step, close = progress_of(progress, plan.rows, "frames")
    try:
        if not plan.chans or plan.rows == 0:
            yield plan.empty()
            return
        for lo in range(0, plan.rows, rows):
            hi = min(plan.rows, lo + rows)
            yield _attrs(plan.piece(lo, hi), plan.chans)
            if step is not None:
                step(hi, plan.rows)
    finally:
        close()


def to_dataframe(rec: "Recording", chans: List["Channel"], raster: Optional[DurationLike] = None,
                 raw: bool = False, time: str = "relative", start: Optional[TimeLike] = None,
                 stop: Optional[TimeLike] = None, progress: Any = None) -> "pd.DataFrame":
    import pandas as pd

    if not chans:
        return pd.DataFrame(index=pd.Index([], dtype=np.float64, name="time"))
    plan = _Plan(rec, chans, raster, raw, time, start, stop)
    if plan.rows == 0:
        return plan.empty()
    step, close = progress_of(progress, plan.rows, "frame")
    try:
        if plan.raster is None:
            df = plan.piece(0, plan.rows)
        else:
            # Channel by channel, so that progress can be told.
            grid = plan.grid0 + plan.raster * np.arange(plan.rows)
            columns: Dict[str, Any] = {}
            for k, c in enumerate(plan.chans):
                columns[c.name] = raster_column(c, grid, plan.periods, raw)
                if step is not None:
                    step((k + 1) * plan.rows // len(plan.chans), plan.rows)
            df = pd.DataFrame(columns, index=_index(rec, grid, time))
        if step is not None and plan.raster is None:
            step(plan.rows, plan.rows)
    finally:
        close()
    return _attrs(df, plan.chans)

"""Channels: one listed channel of a recording, its time view and the
selection of its values by Python's indexing rules."""

from __future__ import annotations

import html
import math
from typing import TYPE_CHECKING, Any, Dict, Iterator, List, NamedTuple, Optional, Tuple, Union

import numpy as np

from . import _qxdatareader as _ext
from ._codes import ENVELOPE_DTYPE, LISTS, REDUCED_DTYPE, Kind, ListName, Role, data_type, kind_of, text as _text
from ._errors import CANIsNotSupportedError, FileCorruptError, InvalidIndexError
from ._timebase import TimeLike, absolute_times, to_seconds

if TYPE_CHECKING:
    from ._recording import Recording

# Values one library read delivers at most (its count is an int).
_MAX_READ = 1 << 30
# Values per piece of a read that reports its progress.
_PIECE = 1_000_000

# What the package-internal read gives: the times (None when not asked
# for) and the values (an array, or a list of texts or of payloads).
Fetched = Tuple[Optional[np.ndarray], Any]


class Axis(NamedTuple):
    """One axis of an array channel."""

    name: str
    unit: str
    size: int
    values: np.ndarray   # float64 per position, NaN where the axis has no number
    labels: List[str]    # the values as text


def _channel_of(rec: "Recording", index: int) -> "Channel":
    # A channel of no list is found among all of the recording's channels.
    if index in rec:
        return rec[index]
    return next(c for c in rec.all_channels if c.index == index)


class Channel:
    """One listed channel of a recording.

    ``ch[i]`` gives one value, ``ch[a:b:s]`` a numpy array of scaled values
    (Python's slice rules), ``ch.time[...]`` the matching times in seconds
    from the start of the measurement.
    """

    def __init__(self, rec: "Recording", row: "_ext.ChannelRow", role: Role = "listed"):
        index, name, unit, description = row.index, row.name, row.unit, row.description
        color, array_size, code, list_code, ch_type = row.color, row.array_size, row.data_type, row.list, row.ch_type
        self._rec = rec
        self.index: int = index
        self.name: str = _text(name)
        self.unit: str = _text(unit)
        self.description: str = _text(description)
        self.color: int = color
        self.array_size: int = array_size
        self.data_type: int = code
        self.list: ListName = LISTS[list_code]
        # "listed" for a member of a list; for the channels of no list what
        # they are ("digital port", "CAN message", "header entry", "other").
        self.role: Role = role
        self.is_complex: bool = data_type(code).complex
        self.kind: Kind = kind_of(self.list, ch_type)
        # A channel of no list reads as its data type says: a header entry's
        # text is a text.
        if self.list in ("header", "none") and code == int(_ext.DataType.dtTextValue):
            self.kind = "text"
        self.ch_type: int = ch_type  # 0 synchronous, 1 asynchronous, 2 single value (also for text channels)
        # Asynchronous and single-value array channels deliver array size
        # elements per value.
        self.is_array: bool = array_size > 1 and ch_type in (1, 2) and self.kind not in ("text", "binary")
        self._details: Optional[_ext.ChannelDetails] = None
        self._count: Optional[int] = None

    def __repr__(self) -> str:
        return f"<qxdatareader.Channel {self.index} {self.name!r} [{self.unit}] {self.kind}>"

    def _repr_html_(self) -> str:
        rows = [("name", self.name), ("unit", self.unit), ("description", self.description), ("kind", self.kind),
                ("list", self.list), ("data type", data_type(self.data_type).name), ("index", self.index)]
        if self.array_size > 1:
            rows.append(("array size", self.array_size))
        if self.kind != "single value":
            rows += [("rate", f"{self.rate:g} values/s"), ("values", len(self))]
        body = "".join(f"<tr><th style='text-align:left'>{k}</th><td style='text-align:left'>"
                       f"{html.escape(str(v))}</td></tr>" for k, v in rows)
        return f"<p><b>qxdatareader.Channel</b></p><table>{body}</table>"

    def __reduce__(self):
        return (_channel_of, (self._rec, self.index))

    @property
    def time(self) -> "_TimeView":
        """``ch.time[...]``: the times of the values ``ch[...]`` selects."""
        return _TimeView(self)

    @property
    def recording(self) -> "Recording":
        return self._rec

    # ---- properties that cost a call ----

    def _d(self) -> "_ext.ChannelDetails":
        r = self._rec._r
        if self._details is None:
            self._details = r.details(self.index)
        return self._details

    @property
    def rate(self) -> float:
        """Values per second."""
        return float(self._d()["rate"])

    @property
    def scale(self) -> float:
        return float(self._d()["scale"])

    @property
    def offset(self) -> float:
        return float(self._d()["offset"])

    @property
    def index_path(self) -> str:
        return _text(self._d()["index_path"])

    @property
    def long_name(self) -> str:
        return _text(self._d()["long_name"])

    @property
    def properties(self) -> Dict[str, Union[None, int, float, str]]:
        """Custom properties: key -> int, float, str or None."""
        return {_text(k): (_text(v) if isinstance(v, bytes) else v) for k, _, v in self._d()["custom"]}

    @property
    def properties_xml(self) -> str:
        return _text(self._d()["properties_xml"])

    @property
    def xml(self) -> str:
        """The channel's setup element."""
        return _text(self._rec._r.channel_xml(self.index))

    @property
    def axes(self) -> List[Axis]:
        """The axes of an array channel in axis order (empty for others):
        name, unit, size, values (float64, NaN where the axis has no number)
        and labels (the values as the setup formats them)."""
        out = []
        for name, unit, size, values, labels in self._rec._r.axes(self.index):
            nums = np.array([np.nan if x is None else x for x in values], dtype=np.float64)
            out.append(Axis(_text(name), _text(unit), int(size), nums, [_text(b) for b in labels]))
        return out

    @property
    def dtype(self) -> np.dtype:
        """Type of the values a read returns (object for text and binary)."""
        if self.kind in ("text", "binary"):
            return np.dtype(object)
        return np.dtype(np.complex128 if self.is_complex else np.float64)

    @property
    def raw_dtype(self) -> np.dtype:
        """Type of the values a raw read returns: the stored sample type."""
        if self.kind in ("text", "binary"):
            return np.dtype(object)
        if self.is_complex:
            return np.dtype(np.complex128)
        t = data_type(self.data_type)
        if t.dtype is not None:
            return t.dtype
        return np.dtype((np.void, max(1, t.size)))

    @property
    def is_integer(self) -> bool:
        """Integer values: an integer stored type read without scaling."""
        return data_type(self.data_type).integer and self.scale == 1.0 and self.offset == 0.0

    def __len__(self) -> int:
        """The number of values ``ch[:]`` gives: what the reads deliver,
        which can differ from the library's sample count (a value exactly
        at a storing stop is delivered but not counted; a channel in a
        stream of its own can deliver one value fewer than counted). For a
        channel the library refuses to decode, whose reads raise, the count."""
        try:
            return self._delivered()
        except CANIsNotSupportedError:
            return max(0, int(self._rec._r.sample_count(self.index)))

    # ---- reads ----

    def _layout(self, raw: bool) -> Tuple[int, np.dtype, Tuple[int, ...]]:
        elem = (self.array_size,) if self.is_array else ()
        if self.is_complex:
            return (_ext.FORM_COMPLEX_RAW if raw else _ext.FORM_COMPLEX_SCALED), np.dtype(np.complex128), elem
        if raw:
            return _ext.FORM_RAW, self.raw_dtype, elem
        return _ext.FORM_SCALED, np.dtype(np.float64), elem

    def _fetch(self, pos: int, count: Optional[int], raw: bool = False, times: bool = True) -> Fetched:
        """Values [pos, pos + count), or from pos to the end when count is None.

        Package-internal: the one read under every public read, used by the
        frame, plot and Dask modules too. Returns (times or None, values)
        holding exactly what the library delivered: a read to the end keeps
        reading while the library delivers values, so it also returns values
        beyond the channel's count. Values are an array of the read's form
        (scaled float64, the stored type with ``raw``, complex128), a list of
        str for text channels and a list of bytes for binary channels.
        """
        r = self._rec._r
        pos = max(0, int(pos))
        if self.kind == "text":
            n = (max(0, len(self) - pos) + 1) if count is None else count
            vals, at = r.read_text(self.index, pos, n)
            return (at if times else None), [_text(v) for v in vals]
        if self.kind == "binary":
            n = (max(0, len(self) - pos) + 1 + len(self._rec.storing_periods)) if count is None else count
            payloads, at = r.read_binary(self.index, pos, n)
            return (at if times else None), list(payloads)
        form, dtype, elem = self._layout(raw)
        if count is not None:
            return self._fetch_block(r, pos, int(count), form, dtype, elem, times)
        # To the end: room for the counted values and for those a storing stop
        # adds beyond the count, then more reads while the library delivers.
        slack = 0 if self.kind == "synchronous" else len(self._rec.storing_periods) + 1
        n = max(0, len(self) - pos) + slack
        t, v = self._fetch_block(r, pos, n, form, dtype, elem, times)
        if len(v) < n or n == 0:
            return t, v
        t_first, v_first = t, v
        parts_t, parts_v = [t], [v]
        while True:
            pos += len(parts_v[-1])
            t, v = self._fetch_block(r, pos, 65536, form, dtype, elem, times)
            if len(v) == 0:
                break
            parts_t.append(t)
            parts_v.append(v)
            if len(v) < 65536:
                break
        if len(parts_v) == 1:
            return t_first, v_first
        timed = [p for p in parts_t if p is not None]
        return (np.concatenate(timed) if times else None), np.concatenate(parts_v)

    def _fetch_block(self, r: "_ext.Reader", pos: int, count: int, form: int, dtype: np.dtype, elem: Tuple[int, ...],
                     times: bool) -> Fetched:
        count = max(0, count)
        if self.kind == "single value":
            count = min(count, 1)
        values = np.empty((count,) + elem, dtype=dtype)
        t = np.empty(count, dtype=np.float64) if times else None
        # One library read takes at most _MAX_READ values: longer reads fill
        # the one allocation piece by piece, until a piece comes back short.
        n = 0
        while n < count:
            k = min(count - n, _MAX_READ)
            got = int(r.read(self.index, pos + n, form, values[n:n + k], None if t is None else t[n:n + k]))
            n += max(0, min(got, k))
            if got < k:
                break
        return (t[:n] if t is not None else None), values[:n]

    def read(self, start: int = 0, count: Optional[int] = None, raw: bool = False, progress: Any = None):
        """(times, values) from ``start``: ``count`` values, or to the end.

        A single-value channel gives (time, value) of its one value.
        ``progress``: a callable taking (done, total) values, or True for a
        tqdm bar; the read then goes in pieces of a million values.
        """
        if start < 0:
            start = max(0, len(self) + start)
        if progress is not None and progress is not False and self.kind in ("synchronous", "asynchronous"):
            return self._read_reporting(start, count, raw, progress)
        t, v = self._fetch(start, count, raw)
        if self.kind == "single value":
            if len(v) == 0 or t is None:
                raise InvalidIndexError("Channel holds no value", self._rec.path)
            return float(t[0]), v[0]
        return t, v

    def _read_reporting(self, start: int, count: Optional[int], raw: bool, progress: Any) -> Tuple[np.ndarray, Any]:
        from ._frame import progress_of
        total = max(0, len(self) - start) if count is None else max(0, int(count))
        step, close = progress_of(progress, total, self.name)
        parts_t, parts_v = [], []
        done = 0
        try:
            while count is None or done < total:
                n = _PIECE if count is None else min(_PIECE, total - done)
                t, v = self._fetch(start + done, n, raw)
                if t is not None:
                    parts_t.append(t)
                parts_v.append(v)
                done += len(v)
                if step is not None:
                    step(min(done, max(total, done)), max(total, done))
                if len(v) < n or n == 0:
                    break
            if step is not None and done != total:
                step(done, done)  # the reads delivered another number than counted
        finally:
            close()
        return np.concatenate(parts_t), np.concatenate(parts_v)

    def chunks(self, size: int = 1_000_000, raw: bool = False) -> Iterator[Tuple[np.ndarray, Any]]:
        """(times, values) in pieces of at most ``size`` values, to the end."""
        if size <= 0:
            raise ValueError("chunk size must be positive")
        pos = 0
        while True:
            t, v = self._fetch(pos, size, raw)
            if len(v) == 0 or t is None:
                return
            yield t, v
            if len(v) < size:
                return
            pos += len(v)

    # ---- selection by time ----

    def _delivered(self) -> int:
        """Values a read to the end delivers, counted by the library from the
        storing periods without reading them."""
        # The reader sees the file as it was at the open: the count is asked once.
        if self._count is None:
            self._count = max(0, int(self._rec._r.delivered_count(self.index)))
        return self._count

    def _time_at(self, i: int) -> float:
        t, _ = self._fetch(i, 1)
        if t is None or len(t) == 0:
            raise FileCorruptError("Channel delivers no value at a counted position", self._rec.path)
        return float(t[0])

    def _positions(self, t0: Optional[float], t1: Optional[float]) -> Tuple[int, int]:
        """(first, count): the positions of the delivered values with times
        in [t0, t1); None leaves a side open. The library finds them from
        the storing periods (by arithmetic for synchronous channels, by
        binary search over record times for asynchronous ones)."""
        return self.sample_range(-math.inf if t0 is None else t0, math.inf if t1 is None else t1)

    def between(self, start: Optional[TimeLike] = None, stop: Optional[TimeLike] = None,
                raw: bool = False) -> Tuple[np.ndarray, Any]:
        """(times, values) of the values with times in [start, stop).

        ``start`` and ``stop`` are seconds from the start of the measurement
        or instants (datetime, numpy.datetime64, pandas.Timestamp, ISO 8601
        text; without a time zone they are UTC); None leaves that side open.
        Only the values of the range are read.
        """
        if self.kind == "single value":
            raise ValueError(f"{self.name!r} is a single-value channel; use read()")
        days = self._rec.info.start_days
        t0 = to_seconds(start, days, "start")
        t1 = to_seconds(stop, days, "stop")
        first, count = self._positions(t0, t1)
        t, v = self._fetch(first, count, raw)
        return (np.empty(0) if t is None else t), v

    def __getitem__(self, key: Union[int, slice]):
        return _select(self, key, times=False)

    def __iter__(self):
        return iter(self[:])

    def time_track(self, absolute: bool = False) -> np.ndarray:
        """Times of all values: seconds, or datetime64[ns] in UTC."""
        t, _ = self._fetch(0, None, times=True)
        t = np.asarray(t, dtype=np.float64)
        if not absolute:
            return t
        return absolute_times(self._rec.info.start_days, t)

    def reduced(self, start: int = 0, count: Optional[int] = None, level: Optional[int] = None) -> np.ndarray:
        """Reduced values at the channel's first statistics level, or at
        ``level``: a structured array with the fields time, min, max, ave,
        rms. ``count`` defaults to the values from ``start`` to the end."""
        if level is not None:
            return self._rec.reduced([self], level=level, start=start, count=count)[0]
        r = self._rec._r
        n, _ = r.reduced_count(self.index)
        wanted = max(0, n - start) if count is None else count
        rows = max(0, min(wanted, n - start))
        out = np.zeros(rows, dtype=REDUCED_DTYPE)
        if rows:
            r.reduced(self.index, start, out)
        return out

    def envelope(self, t0: float, t1: float, columns: int, with_flags: bool = False):
        """The exact envelope of [t0, t1) seconds in ``columns`` equal
        columns: a structured array (ENVELOPE_DTYPE) with the minimum,
        maximum, first and last value, their times and the count of the
        values in each column; empty columns hold NaN and count 0. With
        ``with_flags``, (array, flags): ENVELOPE_FROM_RECORDS when the values
        are statistics records, ENVELOPE_FEW_VALUES when the range holds at
        most 4 values per column."""
        out = np.empty(int(columns), dtype=ENVELOPE_DTYPE)
        flags = self._rec._r.envelope(self.index, float(t0), float(t1), out)
        return (out, flags) if with_flags else out

    def sample_range(self, t0: float, t1: float) -> Tuple[int, int]:
        """(first, count): the positions of the values with times in
        [t0, t1), as reads count them; t0 may be -inf and t1 inf."""
        return self._rec._r.sample_range(self.index, float(t0), float(t1))

    @property
    def reduced_interval(self) -> float:
        """Seconds covered by one reduced value."""
        return float(self._rec._r.reduced_count(self.index)[1])

    def to_series(self, raw: bool = False):
        """The values as a pandas Series indexed by time in seconds."""
        import pandas as pd
        t, v = self._fetch(0, None, raw)
        if self.is_array:
            raise ValueError(f"{self.name!r} is an array channel; use read() for its (n, {self.array_size}) values")
        s = pd.Series(v, index=pd.Index(t, name="time"), name=self.name)
        s.attrs["unit"] = self.unit
        s.attrs["description"] = self.description
        return s

    def plot(self, ax: Any = None, **kwargs: Any):
        """Plots the channel over time; returns the Figure."""
        from ._plot import plot_channel
        return plot_channel(self, ax=ax, **kwargs)


class _TimeView:
    """ch.time[...]: the times of the values ch[...] selects."""

    def __init__(self, ch: Channel):
        self._ch = ch

    def __getitem__(self, key: Union[int, slice]):
        return _select(self._ch, key, times=True)

    def __len__(self) -> int:
        return len(self._ch)


def _select(ch: Channel, key: Union[int, slice], times: bool):
    """Python's indexing rules over the channel's values (or their times)."""
    if isinstance(key, (int, np.integer)) and not isinstance(key, bool):
        n = len(ch)
        i = int(key)
        if i < 0:
            i += n
        if i < 0 or i >= n:
            raise IndexError(f"index {int(key)} out of range for {n} values of {ch.name!r}")
        t, v = ch._fetch(i, 1, times=times)
        if len(v) == 0:
            raise IndexError(f"no value at index {int(key)} of {ch.name!r}")
        return v[0] if t is None else t[0]
    if not isinstance(key, slice):
        raise TypeError(f"channel indices must be integers or slices, not {type(key).__name__}")
    n = len(ch)
    step = 1 if key.step is None else int(key.step)
    if step == 0:
        raise ValueError("slice step cannot be zero")
    start, stop, step = key.indices(n)
    if step > 0:
        if key.stop is None:
            # Open-ended: everything the library delivers from start on.
            t, v = ch._fetch(start, None, times=times)
        else:
            t, v = ch._fetch(start, max(0, stop - start), times=times)
        out = t if times else v
        return out if step == 1 else out[::step]
    wanted = range(start, stop, step)
    if len(wanted) == 0:
        t, v = ch._fetch(0, 0, times=times)
        return t if times else v
    lo, hi = wanted[-1], wanted[0] + 1
    t, v = ch._fetch(lo, hi - lo, times=times)
    out = t if times else v
    idx = np.arange(len(wanted)) * step + (wanted[0] - lo)
    idx = idx[idx < len(out)]
    if isinstance(out, list):
        return [out[i] for i in idx]
    return out[idx]
"""Recordings and channels: the Python view of an open data file."""

from __future__ import annotations

import codecs
import fnmatch
import os
import re
from datetime import datetime, timedelta, timezone
from typing import Any, Callable, Dict, Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np

from . import _qxdatareader as _ext
from ._errors import ClosedError, InvalidIndexError

# Day numbers of the measurement start count days from this instant, in UTC.
DAY_EPOCH = datetime(1899, 12, 30, tzinfo=timezone.utc)
_DAY_EPOCH_NS = np.datetime64("1899-12-30T00:00:00", "ns")

# Channel list a channel was found in (as the extension reports it).
_LISTS = ("channel", "complex", "text", "binary")

# Stored sample types by data type code.
_RAW_DTYPES = {
    0: np.uint8, 1: np.int8, 2: np.int16, 3: np.uint16, 4: np.int32,
    5: np.float32, 6: np.int64, 7: np.float64, 8: np.uint32,
}
_COMPLEX_TYPES = (9, 10)
# Values one library read delivers at most (its count is an int).
_MAX_READ = 1 << 30
_INTEGER_TYPES = (0, 1, 2, 3, 4, 6, 8)

# Reduced values as the library lays them out (time, average, minimum,
# maximum, RMS), presented under the names time, min, max, ave, rms.
REDUCED_DTYPE = np.dtype({
    "names": ["time", "min", "max", "ave", "rms"],
    "formats": ["f8"] * 5,
    "offsets": [0, 16, 24, 8, 32],
    "itemsize": 40,
})

_EVENT_NAMES = {
    1: "storing start", 2: "storing stop", 3: "trigger", 11: "video start", 12: "video stop",
    20: "keyboard", 21: "notice", 22: "voice", 24: "module", 25: "alarm", 26: "cursor",
    27: "alarm level",
}
EVENT_STORING_START = 1
EVENT_STORING_STOP = 2


def _latin1_byte(err: UnicodeError) -> Tuple[str, int]:
    # A byte that starts no valid UTF-8 sequence stands for itself, as in
    # Latin-1; decoding resumes with the next byte.
    if not isinstance(err, UnicodeDecodeError):
        raise err
    return err.object[err.start:err.start + 1].decode("latin-1"), err.start + 1


codecs.register_error("qxdatareader.latin1", _latin1_byte)


def _text(b: bytes) -> str:
    """A text of the recording: UTF-8, where a byte outside a valid sequence
    (a text cut inside a character, an 8-bit text) counts as Latin-1, the way
    the export writes it."""
    return b.decode("utf-8", errors="qxdatareader.latin1")


def days_to_datetime(days: float) -> datetime:
    """A day number of the recording as a timezone-aware UTC datetime."""
    return DAY_EPOCH + timedelta(days=float(days))


class Info(NamedTuple):
    """Measurement information of a recording."""

    sample_rate: float          # base sample rate, samples per second
    duration: float             # stored duration, seconds (-1 when unknown)
    storing_mode: int           # the setup's data store mode
    start_time: datetime        # start of the measurement, UTC
    start_store_time: datetime  # start of storing, UTC
    start_days: float           # start of the measurement as a day number
    start_store_days: float     # start of storing as a day number
    channel_count: int          # listed channels
    version: int                # library version number
    multi_file_index: int


class ExportStats(NamedTuple):
    """What a conversion wrote."""

    path: str                # the output file
    channels: int            # channels written
    values: int              # values written over all channels
    peak_buffer_bytes: int   # largest sample buffer held at once


class Event(NamedTuple):
    type: int
    name: str
    time: float   # seconds from the start of the measurement
    text: str


class Recording:
    """An open data file. Use as a context manager or call close().

    Calls are serialised: a recording may be shared between threads, and
    reads release the GIL. For parallel reads open one recording per thread.
    A recording pickles as its path and opens the file again when unpickled.
    """

    def __init__(self, path: Union[str, os.PathLike]):
        self._path = os.fspath(path)
        self._reader = _ext.Reader()
        self._reader.open(self._path)
        self._channels: Optional[List[Channel]] = None
        self._by_name: Dict[str, Channel] = {}
        self._by_index: Dict[int, Channel] = {}
        self._info: Optional[Info] = None
        self._events: Optional[List[Event]] = None

    # ---- lifecycle ----

    @property
    def path(self) -> str:
        return self._path

    @property
    def closed(self) -> bool:
        return not self._reader.is_open

    def close(self) -> None:
        if self._reader.is_open:
            self._reader.close()

    def __enter__(self) -> "Recording":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __reduce__(self):
        return (open, (self._path,))

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{len(self.channels)} channels"
        return f"<qxdatareader.Recording {self._path!r} ({state})>"

    @property
    def _r(self) -> Any:
        if not self._reader.is_open:
            raise ClosedError("No file is open", self._path, status=1)
        return self._reader

    # ---- measurement ----

    @property
    def info(self) -> Info:
        if self._info is None:
            d = self._r.info()
            self._info = Info(
                sample_rate=d["sample_rate"], duration=d["duration"], storing_mode=d["storing_mode"],
                start_time=days_to_datetime(d["start_measure_time"]),
                start_store_time=days_to_datetime(d["start_store_time"]),
                start_days=d["start_measure_time"], start_store_days=d["start_store_time"],
                channel_count=len(self.channels), version=d["version"],
                multi_file_index=d["multi_file_index"])
        else:
            self._r  # refuses a closed recording
        return self._info

    @property
    def start_time(self) -> datetime:
        """Start of the measurement as a timezone-aware UTC datetime."""
        return self.info.start_time

    @property
    def sample_rate(self) -> float:
        return self.info.sample_rate

    @property
    def duration(self) -> float:
        return self.info.duration

    # ---- channels ----

    @property
    def channels(self) -> List["Channel"]:
        """The listed channels, in list order."""
        r = self._r
        if self._channels is None:
            chans = [Channel(self, *row) for row in r.channels()]
            self._channels = chans
            self._by_index = {c.index: c for c in chans}
            by_name: Dict[str, Channel] = {}
            for c in chans:
                by_name.setdefault(c.name, c)
            self._by_name = by_name
        return self._channels

    def __len__(self) -> int:
        return len(self.channels)

    def __iter__(self) -> Iterator["Channel"]:
        return iter(self.channels)

    def __contains__(self, key: object) -> bool:
        self.channels
        return key in self._by_name or (isinstance(key, int) and key in self._by_index)

    def __getitem__(self, key: Union[str, int]) -> "Channel":
        """A channel by its exact name or by its channel index."""
        self.channels
        if isinstance(key, str):
            if key in self._by_name:
                return self._by_name[key]
        elif isinstance(key, (int, np.integer)) and not isinstance(key, bool):
            if int(key) in self._by_index:
                return self._by_index[int(key)]
        else:
            raise TypeError(f"channel key must be a name or an index, not {type(key).__name__}")
        raise KeyError(key)

    def search(self, pattern: str) -> List["Channel"]:
        """Channels whose name matches a shell-style pattern, ignoring case."""
        rx = re.compile(fnmatch.translate(pattern), re.IGNORECASE)
        return [c for c in self.channels if rx.match(c.name)]

    def _channel_list(self, channels: Optional[Sequence[Union[str, int, "Channel"]]]) -> List["Channel"]:
        if channels is None:
            return [c for c in self.channels if c.kind in ("sync", "async")]
        if isinstance(channels, (str, int, Channel)):
            channels = [channels]
        return [c if isinstance(c, Channel) else self[c] for c in channels]

    # ---- events, header entries, periods, streams ----

    @property
    def events(self) -> List[Event]:
        r = self._r
        if self._events is None:
            self._events = [Event(t, _EVENT_NAMES.get(t, "unknown"), time, _text(text))
                            for t, time, text in r.events()]
        return list(self._events)

    def events_frame(self):
        """The event log as a pandas DataFrame (type, name, time, text)."""
        import pandas as pd
        ev = self.events
        return pd.DataFrame({
            "type": np.array([e.type for e in ev], dtype=np.int32),
            "name": [e.name for e in ev],
            "time": np.array([e.time for e in ev], dtype=np.float64),
            "text": [e.text for e in ev],
        })

    @property
    def header(self) -> Dict[str, str]:
        """Header entries: name -> value as text."""
        return {_text(name): _text(text) for _, name, _, text in self._r.headers()}

    @property
    def storing_periods(self) -> List[Tuple[float, float]]:
        """Storing periods as (start, stop) in seconds, from the event log."""
        periods: List[Tuple[float, float]] = []
        start: Optional[float] = None
        for e in self.events:
            if e.type == EVENT_STORING_START and start is None:
                start = e.time
            elif e.type == EVENT_STORING_STOP and start is not None:
                periods.append((start, e.time))
                start = None
        return periods

    def stream(self, name: str) -> bytes:
        """The raw bytes of a named stream; KeyError when there is none."""
        data = self._r.stream(name)
        if data is None:
            raise KeyError(name)
        return data

    @property
    def setup_xml(self) -> str:
        """The setup document."""
        data = self._r.setup_xml()
        return "" if data is None else _text(data)

    # ---- reduced values of several channels ----

    def reduced(self, channels: Sequence[Union[str, int, "Channel"]], level: int = 0,
                start: int = 0, count: Optional[int] = None) -> np.ndarray:
        """Reduced values of several channels in one block read at ``level``.

        Returns a structured array of shape (len(channels), count) with the
        fields time, min, max, ave, rms. ``count`` (at most the values from
        ``start`` that every channel holds at that level) defaults to all of
        them. A level below a channel's first level, or one the file does not
        store, raises InvalidIBLevelError.
        """
        chans = self._channel_list(channels)
        r = self._r
        held = max(0, min((r.reduced_count_at(c.index, level)[0] for c in chans), default=0) - start)
        count = held if count is None else max(0, min(int(count), held))
        out = np.zeros((len(chans), max(0, count)), dtype=REDUCED_DTYPE)
        if chans and count > 0:
            r.reduced_block([c.index for c in chans], start, count, level, out)
        return out

    # ---- frames and plots ----

    def to_dataframe(self, channels: Optional[Sequence[Union[str, int, "Channel"]]] = None, *,
                     raster: Optional[float] = None, raw: bool = False):
        """Channels as one pandas DataFrame; see qxdatareader._frame."""
        from ._frame import to_dataframe
        return to_dataframe(self, self._channel_list(channels), raster=raster, raw=raw)

    def plot(self, channels: Optional[Sequence[Union[str, int, "Channel"]]] = None, **kwargs: Any):
        """Plots channels over time, one axis each; returns the Figure."""
        from ._plot import plot_channels
        return plot_channels(self._channel_list(channels), **kwargs)


    # ---- conversion ----

    def to_hdf5(self, path: Union[str, os.PathLike],
                channels: Optional[Sequence[Union[str, int, "Channel"]]] = None, *, raw: bool = False,
                compress: bool = True, reduced: Optional[int] = None, chunk: int = 65536,
                progress: Optional[Callable[[int, int], Any]] = None) -> ExportStats:
        """Converts the recording into an HDF5 file at ``path``.

        The file holds the measurement's attributes at its root, one group
        ``/channels/<name>`` per channel with a ``time`` dataset (seconds) and
        a ``values`` dataset (scaled float64, or with ``raw=True`` the stored
        type; complex values as a compound of re and im, arrays 2-D, texts as
        UTF-8 strings, binary payloads as byte lists) and the channel's
        attributes, ``/events`` and ``/header``; with ``reduced=LEVEL`` also
        ``/reduced/<name>``, the reduced values of that statistics level (0
        to 5) of every numeric channel (ExportError when one does not hold
        that level).
        Datasets are chunked and, with ``compress``, compressed.

        ``channels``: names, indexes or Channel objects; None converts every
        channel. Each channel is read and written ``chunk`` values at a time,
        so memory stays bounded for any size. ``progress(done, total)`` is
        called after every chunk with the values written so far and in all.

        The output is written under a temporary name next to ``path`` and
        renamed when complete: after any failure, including an exception
        raised by ``progress`` (which propagates), no file is left. A failure
        to write raises ExportError; an unknown channel KeyError.
        """
        return self._export(path, 0, channels, raw=raw, compress=compress, mat73=False, reduced=reduced,
                            chunk=chunk, progress=progress)

    def to_mat(self, path: Union[str, os.PathLike],
               channels: Optional[Sequence[Union[str, int, "Channel"]]] = None, *, raw: bool = False,
               version: str = "5", compress: bool = True,
               progress: Optional[Callable[[int, int], Any]] = None) -> ExportStats:
        """Converts the recording into a MATLAB file at ``path``.

        One struct per channel (name, unit, description, time, values, rate),
        named by a valid MATLAB identifier; ``channel_names`` maps each
        identifier to the channel's name; ``events``, ``header`` and ``info``
        structs. ``version="5"`` writes the compressed version 5 format, which
        MATLAB and Octave load everywhere, as long as every channel stays
        below 2 GB (beyond that version 7.3 is written, since version 5
        cannot hold it); ``version="7.3"`` always writes the HDF5-based
        version 7.3. A channel is held in memory whole while it is written.

        ``channels``, ``raw`` and ``progress`` and the failures are as for
        to_hdf5: no file is left after a failure.
        """
        if version not in ("5", "7.3"):
            raise ValueError(f"MAT version must be '5' or '7.3', not {version!r}")
        return self._export(path, 1, channels, raw=raw, compress=compress, mat73=version == "7.3", reduced=None,
                            chunk=65536, progress=progress)

    def _export(self, path: Union[str, os.PathLike], form: int,
                channels: Optional[Sequence[Union[str, int, "Channel"]]], *, raw: bool, compress: bool,
                mat73: bool, reduced: Optional[int], chunk: int,
                progress: Optional[Callable[[int, int], Any]]) -> ExportStats:
        r = self._r
        if not hasattr(r, "export"):
            raise NotImplementedError("qxdatareader was built without the export library")
        if reduced is not None and (isinstance(reduced, bool) or not 0 <= int(reduced) <= 5):
            raise ValueError(f"reduced must be None or a statistics level 0 to 5, not {reduced!r}")
        if int(chunk) < 1:
            raise ValueError("chunk must be positive")
        if progress is not None and not callable(progress):
            raise TypeError("progress must be callable")
        keys: List[str] = []
        if channels is not None:
            for c in self._channel_list(channels):
                # The export finds a channel by its name first, then by its
                # index: names that repeat are given as the index.
                keys.append(c.name if self._by_name.get(c.name) is c else str(c.index))
            if not keys:
                raise ValueError("no channels to convert")
        dest = os.fspath(path)
        n, values, peak = r.export(dest, form, keys, bool(raw), bool(compress), bool(mat73),
                                   -1 if reduced is None else int(reduced), int(chunk), progress)
        return ExportStats(dest, int(n), int(values), int(peak))

def open(path: Union[str, os.PathLike]) -> Recording:  # noqa: A001 - the package's entry point
    """Opens a data file (multi-stream file, or a zip container by its extension)."""
    return Recording(path)


def _channel_of(rec: Recording, index: int) -> "Channel":
    return rec[index]


class Channel:
    """One listed channel of a recording.

    ``ch[i]`` gives one value, ``ch[a:b:s]`` a numpy array of scaled values
    (Python's slice rules), ``ch.time[...]`` the matching times in seconds
    from the start of the measurement.
    """

    def __init__(self, rec: Recording, index: int, name: bytes, unit: bytes, description: bytes, color: int,
                 array_size: int, data_type: int, list_code: int, ch_type: int):
        self._rec = rec
        self.index = index
        self.name = _text(name)
        self.unit = _text(unit)
        self.description = _text(description)
        self.color = color
        self.array_size = array_size
        self.data_type = data_type
        self.list = _LISTS[list_code]
        self.is_complex = data_type in _COMPLEX_TYPES
        if self.list == "binary":
            self.kind = "binary"
        elif self.list == "text":
            self.kind = "text"
        else:
            self.kind = ("sync", "async", "single")[ch_type] if 0 <= ch_type <= 2 else "sync"
        self.ch_type = ch_type  # 0 synchronous, 1 asynchronous, 2 single value (also for text channels)
        # Asynchronous and single-value array channels deliver array size
        # elements per value.
        self.is_array = array_size > 1 and ch_type in (1, 2) and self.kind not in ("text", "binary")
        self._details: Optional[Dict[str, Any]] = None

    def __repr__(self) -> str:
        return f"<qxdatareader.Channel {self.index} {self.name!r} [{self.unit}] {self.kind}>"

    def __reduce__(self):
        return (_channel_of, (self._rec, self.index))

    @property
    def time(self) -> "_TimeView":
        """``ch.time[...]``: the times of the values ``ch[...]`` selects."""
        return _TimeView(self)

    @property
    def recording(self) -> Recording:
        return self._rec

    # ---- properties that cost a call ----

    def _d(self) -> Dict[str, Any]:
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
    def properties(self) -> Dict[str, Any]:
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
        if self.data_type in _RAW_DTYPES:
            return np.dtype(_RAW_DTYPES[self.data_type])
        return np.dtype((np.void, max(1, _sample_bytes_of(self.data_type))))

    @property
    def is_integer(self) -> bool:
        """Integer values: an integer stored type read without scaling."""
        return self.data_type in _INTEGER_TYPES and self.scale == 1.0 and self.offset == 0.0

    def __len__(self) -> int:
        r = self._rec._r
        if self.kind == "text":
            return int(self._d()["texts"])
        return max(0, int(r.sample_count(self.index)))

    # ---- reads ----

    def _layout(self, raw: bool) -> Tuple[int, np.dtype, Tuple[int, ...]]:
        elem = (self.array_size,) if self.is_array else ()
        if self.is_complex:
            return (_ext.FORM_COMPLEX_RAW if raw else _ext.FORM_COMPLEX_SCALED), np.dtype(np.complex128), elem
        if raw:
            return _ext.FORM_RAW, self.raw_dtype, elem
        return _ext.FORM_SCALED, np.dtype(np.float64), elem

    def _read(self, pos: int, count: Optional[int], raw: bool = False, times: bool = True):
        """Values [pos, pos + count), or from pos to the end when count is None.

        Returns (times or None, values) holding exactly what the library
        delivered: a read to the end keeps reading while the library delivers
        values, so it also returns values beyond the channel's count.
        """
        r = self._rec._r
        pos = max(0, int(pos))
        if self.kind == "text":
            n = (max(0, len(self) - pos) + 1) if count is None else count
            vals, t = r.read_text(self.index, pos, n)
            return (t if times else None), [_text(v) for v in vals]
        if self.kind == "binary":
            n = (max(0, len(self) - pos) + 1 + len(self._rec.storing_periods)) if count is None else count
            vals, t = r.read_binary(self.index, pos, n)
            return (t if times else None), list(vals)
        form, dtype, elem = self._layout(raw)
        if count is not None:
            return self._read_block(r, pos, int(count), form, dtype, elem, times)
        # To the end: room for the counted values and for those a storing stop
        # adds beyond the count, then more reads while the library delivers.
        slack = 0 if self.kind == "sync" else len(self._rec.storing_periods) + 1
        n = max(0, len(self) - pos) + slack
        t, v = self._read_block(r, pos, n, form, dtype, elem, times)
        if len(v) < n or n == 0:
            return t, v
        t_first, v_first = t, v
        parts_t, parts_v = [t], [v]
        while True:
            pos += len(parts_v[-1])
            t, v = self._read_block(r, pos, 65536, form, dtype, elem, times)
            if len(v) == 0:
                break
            parts_t.append(t)
            parts_v.append(v)
            if len(v) < 65536:
                break
        if len(parts_v) == 1:
            return t_first, v_first
        return (np.concatenate(parts_t) if times else None), np.concatenate(parts_v)

    def _read_block(self, r: Any, pos: int, count: int, form: int, dtype: np.dtype, elem: Tuple[int, ...],
                    times: bool):
        count = max(0, count)
        if self.kind == "single":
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

    def read(self, start: int = 0, count: Optional[int] = None, raw: bool = False):
        """(times, values) from ``start``: ``count`` values, or to the end.

        A single-value channel gives (time, value) of its one value.
        """
        if start < 0:
            start = max(0, len(self) + start)
        t, v = self._read(start, count, raw)
        if self.kind == "single":
            if len(v) == 0:
                raise InvalidIndexError("Channel holds no value", self._rec.path, status=12)
            return float(t[0]), v[0]
        return t, v

    def chunks(self, size: int = 1_000_000, raw: bool = False) -> Iterator[Tuple[np.ndarray, Any]]:
        """(times, values) in pieces of at most ``size`` values, to the end."""
        if size <= 0:
            raise ValueError("chunk size must be positive")
        pos = 0
        while True:
            t, v = self._read(pos, size, raw)
            if len(v) == 0:
                return
            yield t, v
            if len(v) < size:
                return
            pos += len(v)

    def __getitem__(self, key: Union[int, slice]):
        return _select(self, key, times=False)

    def __iter__(self):
        return iter(self[:])

    def time_track(self, absolute: bool = False) -> np.ndarray:
        """Times of all values: seconds, or datetime64[ns] in UTC."""
        t, _ = self._read(0, None, times=True)
        t = np.asarray(t, dtype=np.float64)
        if not absolute:
            return t
        start_ns = np.int64(round(self._rec.info.start_days * 86400e9))
        return _DAY_EPOCH_NS + (start_ns + np.round(t * 1e9).astype(np.int64)).astype("timedelta64[ns]")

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

    @property
    def reduced_interval(self) -> float:
        """Seconds covered by one reduced value."""
        return float(self._rec._r.reduced_count(self.index)[1])

    def to_series(self, raw: bool = False):
        """The values as a pandas Series indexed by time in seconds."""
        import pandas as pd
        t, v = self._read(0, None, raw)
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


def _sample_bytes_of(data_type: int) -> int:
    sizes = (1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 16, 4, 16, 12, 72, 8, 16, 32, 64)
    return sizes[data_type] if 0 <= data_type < len(sizes) else 0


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
        t, v = ch._read(i, 1, times=times)
        if len(v) == 0:
            raise IndexError(f"no value at index {int(key)} of {ch.name!r}")
        return t[0] if times else v[0]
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
            t, v = ch._read(start, None, times=times)
        else:
            t, v = ch._read(start, max(0, stop - start), times=times)
        out = t if times else v
        return out if step == 1 else out[::step]
    wanted = range(start, stop, step)
    if len(wanted) == 0:
        t, v = ch._read(0, 0, times=times)
        return t if times else v
    lo, hi = wanted[-1], wanted[0] + 1
    t, v = ch._read(lo, hi - lo, times=times)
    out = t if times else v
    idx = np.arange(len(wanted)) * step + (wanted[0] - lo)
    idx = idx[idx < len(out)]
    if isinstance(out, list):
        return [out[i] for i in idx]
    return out[idx]

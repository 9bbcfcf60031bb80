"""Recordings: the Python view of an open data file."""

from __future__ import annotations

import difflib
import fnmatch
import html
import os
import re
import warnings
from datetime import datetime
from typing import (TYPE_CHECKING, Any, Callable, Dict, Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union,
                    cast, get_args)

import numpy as np

from . import _qxdatareader as _ext
from ._channel import Channel
from ._codes import EVENT_STORING_START, EVENT_STORING_STOP, REDUCED_DTYPE, Role, data_type, event_name, text as _text
from ._errors import ClosedError
from ._timebase import DurationLike, TimeLike, days_to_datetime

_ROLES = set(get_args(Role))

# A progress report: a callable taking (done, total), True for a tqdm bar, or None.
ProgressLike = Union[None, bool, Callable[[int, int], object]]

if TYPE_CHECKING:
    from ._viewer import Viewer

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
    skipped: Tuple[str, ...] = ()  # channels left out, as "name: reason"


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
        self._all_channels: Optional[List[Channel]] = None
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
    def _r(self) -> _ext.Reader:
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
    def channels(self) -> List[Channel]:
        """The listed channels, in list order."""
        r = self._r
        if self._channels is None:
            chans = [Channel(self, row) for row in r.channels()]
            self._channels = chans
            self._by_index = {c.index: c for c in chans}
            by_name: Dict[str, Channel] = {}
            for c in chans:
                by_name.setdefault(c.name, c)
            self._by_name = by_name
        return self._channels

    @property
    def all_channels(self) -> List[Channel]:
        """Every channel the recording holds, in channel-index order: the
        listed ones (``role`` "listed") and those of no list, which read
        like any channel: digital ports, CAN messages and the single values
        behind header entries (``role`` says which; ``list`` is "header" or
        "none")."""
        if self._all_channels is None:
            unlisted = [Channel(self, row, cast(Role, what) if what in _ROLES else "other")
                        for row, what in self._r.unlisted_channels()]
            self._all_channels = sorted(self.channels + unlisted, key=lambda c: c.index)
        return self._all_channels

    def __len__(self) -> int:
        return len(self.channels)

    def __iter__(self) -> Iterator[Channel]:
        return iter(self.channels)

    def __contains__(self, key: object) -> bool:
        self.channels
        return key in self._by_name or (isinstance(key, int) and key in self._by_index)

    def __getitem__(self, key: Union[str, int]) -> Channel:
        """A channel by its exact name or by its channel index."""
        self.channels
        if isinstance(key, str):
            if key in self._by_name:
                return self._by_name[key]
        elif isinstance(key, (int, np.integer)) and not isinstance(key, bool):
            if int(key) in self._by_index:
                return self._by_index[int(key)]
            raise KeyError(f"no channel with index {int(key)}")
        else:
            raise TypeError(f"channel key must be a name or an index, not {type(key).__name__}")
        raise KeyError(self._unknown(key))

    def _unknown(self, name: str) -> str:
        """The message for an unknown name: the names that differ only in
        case, else the closest names."""
        same = [n for n in self._by_name if n.casefold() == name.casefold()]
        near = same or difflib.get_close_matches(name, list(self._by_name), n=3, cutoff=0.6)
        if not near:
            return f"no channel named {name!r}"
        what = "differs only in case from" if same else "did you mean"
        return f"no channel named {name!r}; {what} " + ", ".join(repr(n) for n in near)

    def search(self, pattern: str) -> List[Channel]:
        """Channels whose name matches a shell-style pattern, ignoring case."""
        rx = re.compile(fnmatch.translate(pattern), re.IGNORECASE)
        return [c for c in self.channels if rx.match(c.name)]

    def channel_table(self):
        """The listed channels as a pandas DataFrame, one row per channel:
        index, name, unit, description, kind, list, data_type (its name),
        array_size, rate (NaN for single values) and values (``len(ch)``)."""
        import pandas as pd
        chans = self.channels
        return pd.DataFrame({
            "index": np.array([c.index for c in chans], dtype=np.int64),
            "name": [c.name for c in chans],
            "unit": [c.unit for c in chans],
            "description": [c.description for c in chans],
            "kind": [c.kind for c in chans],
            "list": [c.list for c in chans],
            "data_type": [data_type(c.data_type).name for c in chans],
            "array_size": np.array([c.array_size for c in chans], dtype=np.int64),
            "rate": np.array([np.nan if c.kind == "single value" else c.rate for c in chans], dtype=np.float64),
            "values": np.array([len(c) for c in chans], dtype=np.int64),
        })

    def _repr_html_(self) -> str:
        if self.closed:
            return f"<p><b>qxdatareader.Recording</b> {html.escape(self._path)} (closed)</p>"
        i = self.info
        head = (f"<p><b>qxdatareader.Recording</b> {html.escape(self._path)}<br>"
                f"start {html.escape(str(i.start_time))}, {i.duration:g} s stored at {i.sample_rate:g} values/s, "
                f"{len(self.channels)} channels, {len(self.storing_periods)} storing periods, "
                f"{len(self.events)} events</p>")
        return head + self.channel_table().to_html(index=False, max_rows=60)

    def _channel_list(self, channels: Optional[Sequence[Union[str, int, Channel]]]) -> List[Channel]:
        if channels is None:
            return [c for c in self.channels if c.kind in ("synchronous", "asynchronous")]
        if isinstance(channels, (str, int, Channel)):
            channels = [channels]
        return [c if isinstance(c, Channel) else self[c] for c in channels]

    # ---- events, header entries, periods, streams ----

    @property
    def events(self) -> List[Event]:
        r = self._r
        if self._events is None:
            self._events = [Event(t, event_name(t), time, _text(text))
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

    def reduced(self, channels: Sequence[Union[str, int, Channel]], level: int = 0,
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

    def to_dataframe(self, channels: Optional[Sequence[Union[str, int, Channel]]] = None, *,
                     raster: Optional[DurationLike] = None, raw: bool = False, time: str = "relative",
                     start: Optional[TimeLike] = None, stop: Optional[TimeLike] = None,
                     progress: ProgressLike = None):
        """Channels as one pandas DataFrame; see qxdatareader._frame.

        ``time="absolute"`` indexes it by tz-aware UTC times instead of
        seconds. ``start`` and ``stop`` select the values with times in
        [start, stop) (seconds, or instants as ``Channel.between`` takes
        them), reading only those. ``raster`` (seconds, timedelta,
        pandas.Timedelta or offset text such as '10ms') resamples onto one
        grid; storing gaps stay empty. ``progress``: a callable taking
        (done, total) rows, or True for a tqdm bar.
        """
        from ._frame import to_dataframe
        return to_dataframe(self, self._channel_list(channels), raster=raster, raw=raw, time=time, start=start,
                            stop=stop, progress=progress)

    def iter_dataframes(self, channels: Optional[Sequence[Union[str, int, Channel]]] = None, *,
                        rows: int = 1_000_000, raster: Optional[DurationLike] = None, raw: bool = False,
                        time: str = "relative", start: Optional[TimeLike] = None, stop: Optional[TimeLike] = None,
                        progress: ProgressLike = None) -> Iterator[Any]:
        """Consecutive DataFrames of at most ``rows`` rows that, concatenated,
        equal ``to_dataframe`` of the same arguments; only one piece's values
        are held at a time."""
        from ._frame import iter_dataframes
        return iter_dataframes(self, self._channel_list(channels), rows, raster=raster, raw=raw, time=time,
                               start=start, stop=stop, progress=progress)

    def to_xarray(self, channels: Optional[Sequence[Union[str, int, Channel]]] = None, *,
                  raster: Optional[DurationLike] = None, start: Optional[TimeLike] = None,
                  stop: Optional[TimeLike] = None):
        """Channels and events as an xarray Dataset; see qxdatareader._xarray.

        A time dimension per time base (one with ``raster``), with seconds
        and UTC times as coordinates; each channel a variable with its unit,
        description, kind and rate; array channels with a dimension for
        their axis. ``ds.to_netcdf(path, engine="scipy")`` writes it (real
        channels; complex values have no netCDF type)."""
        from ._xarray import to_xarray
        return to_xarray(self, self._channel_list(channels), raster=raster, start=start, stop=stop)

    def view(self, port: int = 0, browser: Optional[bool] = None) -> "Viewer":
        """Shows the recording in the browser: starts the server of
        ``qxread view`` for this file on 127.0.0.1 (``port`` 0: one the
        system chooses) and opens the browser (``browser=None``: unless in a
        notebook, where the returned Viewer shows the page in a frame).
        ``viewer.url`` is the address, ``viewer.stop()`` ends it."""
        from ._viewer import Viewer

        return Viewer(self._path, port=port, browser=browser)

    def plot(self, channels: Optional[Sequence[Union[str, int, Channel]]] = None, **kwargs: Any):
        """Plots channels over time, one axis each; returns the Figure."""
        from ._plot import plot_channels
        return plot_channels(self._channel_list(channels), **kwargs)


    # ---- conversion ----

    def to_hdf5(self, path: Union[str, os.PathLike],
                channels: Optional[Sequence[Union[str, int, Channel]]] = None, *, raw: bool = False,
                compress: bool = True, reduced: Optional[int] = None, chunk: int = 65536,
                progress: ProgressLike = None, strict: bool = False) -> ExportStats:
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
        ``progress=True`` shows a tqdm bar.

        A channel that the library cannot decode (a CAN channel stored
        undecoded, status 10) is left out: the root attribute
        ``skipped_channels`` names it with the reason, the returned stats
        list it in ``skipped`` and a warning says so. ``strict=True`` raises
        CANIsNotSupportedError instead.
        """
        return self._export(path, 0, channels, raw=raw, compress=compress, mat73=False, reduced=reduced,
                            chunk=chunk, progress=progress, strict=strict)

    def to_mat(self, path: Union[str, os.PathLike],
               channels: Optional[Sequence[Union[str, int, Channel]]] = None, *, raw: bool = False,
               version: str = "5", compress: bool = True,
               progress: ProgressLike = None, strict: bool = False) -> ExportStats:
        """Converts the recording into a MATLAB file at ``path``.

        One struct per channel (name, unit, description, time, values, rate),
        named by a valid MATLAB identifier; ``channel_names`` maps each
        identifier to the channel's name; ``events``, ``header`` and ``info``
        structs. ``version="5"`` writes the compressed version 5 format, which
        MATLAB and Octave load everywhere, as long as every channel stays
        below 2 GB (beyond that version 7.3 is written, since version 5
        cannot hold it); ``version="7.3"`` always writes the HDF5-based
        version 7.3. A channel is held in memory whole while it is written.

        ``channels``, ``raw``, ``progress``, ``strict`` and the failures are
        as for to_hdf5 (channels left out are named in the field
        ``info.skipped_channels``): no file is left after a failure.
        """
        if version not in ("5", "7.3"):
            raise ValueError(f"MAT version must be '5' or '7.3', not {version!r}")
        return self._export(path, 1, channels, raw=raw, compress=compress, mat73=version == "7.3", reduced=None,
                            chunk=65536, progress=progress, strict=strict)

    def to_csv(self, path: Union[str, os.PathLike],
               channels: Optional[Sequence[Union[str, int, Channel]]] = None, *, long: bool = False,
               absolute_time: bool = False, chunk: int = 65536,
               progress: Optional[Callable[[int, int], object]] = None, strict: bool = False) -> ExportStats:
        """Writes numeric channels as CSV at ``path``, as ``qxread export``
        does.

        Channels that are synchronous at one rate and deliver alike share one
        time column (``time,<name>,...``); otherwise, or with ``long=True``,
        the rows are ``channel,time,value``. Times are seconds, or with
        ``absolute_time=True`` ISO 8601 UTC texts. None writes every
        channel of the channel list with one value per sample, asynchronous
        ones included; a chosen channel must have one number per value
        (ExportError otherwise). Channels the library cannot decode are left
        out and named in the stats and a warning (``strict=True`` fails
        instead). Chunks, ``progress`` and failures as in :meth:`to_hdf5`.
        """
        return self._export(path, 2, channels, raw=False, compress=True, mat73=False, reduced=None,
                            chunk=chunk, progress=progress, strict=strict, long_form=long,
                            absolute_time=absolute_time)

    def _export(self, path: Union[str, os.PathLike], form: int,
                channels: Optional[Sequence[Union[str, int, Channel]]], *, raw: bool, compress: bool,
                mat73: bool, reduced: Optional[int], chunk: int,
                progress: ProgressLike, strict: bool = False, long_form: bool = False,
                absolute_time: bool = False) -> ExportStats:
        r = self._r
        if not hasattr(r, "export"):
            raise NotImplementedError("qxdatareader was built without the export library")
        if reduced is not None and (isinstance(reduced, bool) or not 0 <= int(reduced) <= 5):
            raise ValueError(f"reduced must be None or a statistics level 0 to 5, not {reduced!r}")
        if int(chunk) < 1:
            raise ValueError("chunk must be positive")
        if progress is not None and not isinstance(progress, bool) and not callable(progress):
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
        from ._frame import progress_of
        step, close = progress_of(progress, 0, os.path.basename(dest))
        try:
            n, values, peak, skipped = r.export(dest, form, keys, bool(raw), bool(compress), bool(mat73),
                                                -1 if reduced is None else int(reduced), int(chunk), step,
                                                long_form=bool(long_form), absolute_time=bool(absolute_time),
                                                strict=bool(strict))
        finally:
            close()
        left_out = tuple(_text(k) for k in skipped)
        if left_out:
            warnings.warn(f"{dest}: {len(left_out)} channel(s) left out, which the library cannot decode: "
                          + "; ".join(left_out) + " (strict=True fails instead)", stacklevel=3)
        return ExportStats(dest, int(n), int(values), int(peak), left_out)

def open(path: Union[str, os.PathLike]) -> Recording:  # noqa: A001 - the package's entry point
    """Opens a data file (multi-stream file, or a zip container by its extension)."""
    return Recording(path)



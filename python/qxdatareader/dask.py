"""Many recordings at once as Dask DataFrames.

    import qxdatareader.dask as qxd
    cat = qxd.catalogue("runs/*.dat").compute()          # one row per recording
    df = qxd.read_channels("runs/", ["A", "B"], raster=0.1)
    peaks = qxd.reduce("runs/", ["A"], stats=("max",)).compute()

Paths are a directory (its data files), a glob pattern, one file or a list
of these. The tasks carry paths only: each worker opens its own readers, so
the same calls run on the local machine or on a distributed cluster (create
a ``dask.distributed.Client`` first and Dask uses it). Files that do not
open, and recordings without a wanted channel, are reported, never dropped
silently.
"""

from __future__ import annotations

import glob as _glob
import math
import os
import warnings
from typing import Any, Dict, Iterable, List, Optional, Sequence, Tuple, Union

try:
    import dask
    import dask.dataframe as dd
except ImportError as _e:  # pragma: no cover - depends on the installation
    raise ImportError("qxdatareader.dask needs Dask: install the packages python3-dask and "
                      "python3-distributed (or dask[dataframe] and distributed)") from _e

import numpy as np
import pandas as pd

from . import _qxdatareader as _ext
from ._errors import Error, InvalidIndexError
from ._frame import periods_of, raster_column
from ._recording import open as _open
from ._timebase import DurationLike, absolute_times, require_one_time_base, to_duration

__all__ = ["expand_paths", "catalogue", "read_channels", "reduce", "DEFAULT_PARTITION_BYTES"]

# Upper bound of one partition's frame in memory.
DEFAULT_PARTITION_BYTES = 100 * 1024 * 1024

_DATA_EXTENSIONS = (".DAT", ".QAZ", ".QBZ")
_STATS = ("min", "max", "ave", "rms")

PathsLike = Union[str, os.PathLike, Iterable[Union[str, os.PathLike]]]


# ---- paths ------------------------------------------------------------------

def expand_paths(paths: PathsLike) -> List[str]:
    """The data files that ``paths`` names, sorted within each entry.

    A directory gives its files ending in .dat, .qaz or .qbz (any case); a
    text with glob characters gives its matches; anything else is taken as
    a file name as it is (a missing file then shows as a file that does not
    open). Paths are normalised (``./a.dat`` and ``a.dat`` are one path), so
    that every frame names a recording alike whichever way it was asked for.
    """
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    out: List[str] = []
    for p in paths:
        p = os.fspath(p)
        if os.path.isdir(p):
            names = sorted(n for n in os.listdir(p) if n.upper().endswith(_DATA_EXTENSIONS))
            out.extend(os.path.normpath(os.path.join(p, n)) for n in names if os.path.isfile(os.path.join(p, n)))
        elif _glob.has_magic(p):
            out.extend(sorted(os.path.normpath(q) for q in _glob.glob(p) if os.path.isfile(q)))
        else:
            out.append(os.path.normpath(p))
    return out


def _container(path: str) -> str:
    # The library's own rule picks the container by the name.
    return "zip" if _ext.is_zip_name(path) else "multi-stream"


def _status_of(e: BaseException) -> Tuple[int, str]:
    if isinstance(e, Error):
        return int(e.status), e.message or str(e)
    return -1, f"{type(e).__name__}: {e}"


def _batches(items: Sequence[Any], size: int) -> List[List[Any]]:
    size = max(1, int(size))
    return [list(items[i:i + size]) for i in range(0, len(items), size)]


def _from_map(func: Any, parts: List[Any], meta: pd.DataFrame, **kwargs: Any) -> Any:
    if not parts:
        return dd.from_pandas(meta, npartitions=1)
    return dd.from_map(func, parts, meta=meta, enforce_metadata=False, **kwargs)


def _abs_times(start_days: float, t: np.ndarray) -> pd.Series:
    return pd.Series(absolute_times(start_days, t)).dt.tz_localize("UTC")


# ---- catalogue --------------------------------------------------------------

_RECORDING_META = pd.DataFrame({
    "path": pd.Series([], dtype=object),
    "container": pd.Series([], dtype=object),
    "status": pd.Series([], dtype=object),
    "error_status": pd.Series([], dtype=np.int64),
    "message": pd.Series([], dtype=object),
    "start_time": pd.Series([], dtype="datetime64[ns, UTC]"),
    "duration": pd.Series([], dtype=np.float64),
    "sample_rate": pd.Series([], dtype=np.float64),
    "channel_count": pd.Series([], dtype="Int64"),
    "event_count": pd.Series([], dtype="Int64"),
    "storing_periods": pd.Series([], dtype="Int64"),
    "size": pd.Series([], dtype="Int64"),
})

_CHANNEL_META = pd.DataFrame({
    "path": pd.Series([], dtype=object),
    "status": pd.Series([], dtype=object),
    "error_status": pd.Series([], dtype=np.int64),
    "message": pd.Series([], dtype=object),
    "channel": pd.Series([], dtype=object),
    "index": pd.Series([], dtype="Int64"),
    "unit": pd.Series([], dtype=object),
    "kind": pd.Series([], dtype=object),
    "rate": pd.Series([], dtype=np.float64),
    "samples": pd.Series([], dtype="Int64"),
})


def _size(path: str) -> Optional[int]:
    try:
        return os.path.getsize(path)
    except OSError:
        return None


def _recording_rows(paths: List[str]) -> pd.DataFrame:
    rows = []
    for p in paths:
        row: Dict[str, Any] = {"path": p, "container": _container(p), "size": _size(p)}
        try:
            with _open(p) as rec:
                info = rec.info
                row.update(status="ok", error_status=0, message="",
                           start_time=pd.Timestamp(info.start_time), duration=info.duration,
                           sample_rate=info.sample_rate, channel_count=info.channel_count,
                           event_count=len(rec.events), storing_periods=len(rec.storing_periods))
        except Exception as e:  # a file that does not open is a row, the run goes on
            code, msg = _status_of(e)
            row.update(status="error", error_status=code, message=msg)
        rows.append(row)
    return _conform(pd.DataFrame(rows), _RECORDING_META)


def _channel_rows(paths: List[str]) -> pd.DataFrame:
    rows = []
    for p in paths:
        try:
            with _open(p) as rec:
                for c in rec.channels:
                    rows.append({"path": p, "status": "ok", "error_status": 0, "message": "", "channel": c.name,
                                 "index": c.index, "unit": c.unit, "kind": c.kind,
                                 "rate": c.rate if c.kind != "single value" else np.nan, "samples": len(c)})
        except Exception as e:
            code, msg = _status_of(e)
            rows.append({"path": p, "status": "error", "error_status": code, "message": msg})
    return _conform(pd.DataFrame(rows), _CHANNEL_META)


def _conform(df: pd.DataFrame, meta: pd.DataFrame) -> pd.DataFrame:
    """``df`` with exactly the columns and dtypes of ``meta``."""
    out = {}
    for name, dtype in meta.dtypes.items():
        col = df[name] if name in df.columns else pd.Series([None] * len(df), dtype=object)
        if str(dtype).startswith("datetime64"):
            col = pd.to_datetime(col, utc=True)
        elif dtype == np.float64:
            col = pd.to_numeric(col, errors="coerce").astype(np.float64)
        elif dtype == np.int64:
            col = pd.to_numeric(col).astype(np.int64)
        else:
            col = col.astype(dtype)
        out[name] = col.reset_index(drop=True)
    return pd.DataFrame(out, columns=list(meta.columns))


def catalogue(paths: PathsLike, by: str = "recording", files_per_partition: int = 8):
    """A Dask DataFrame describing the recordings.

    ``by="recording"``: one row per file with path, container, status
    ("ok" or "error"), error_status (the library's status, 0 when the file
    opens), message, start_time (UTC), duration (s), sample_rate,
    channel_count, event_count, storing_periods and size (bytes).
    ``by="channel"``: one row per channel per file (path, status,
    error_status, message, channel, index, unit, kind, rate, samples); a file
    that does not open gives one row with its status.
    """
    files = expand_paths(paths)
    if by == "recording":
        func, meta = _recording_rows, _RECORDING_META
    elif by == "channel":
        func, meta = _channel_rows, _CHANNEL_META
    else:
        raise ValueError(f"by must be 'recording' or 'channel', not {by!r}")
    return _from_map(func, _batches(files, files_per_partition), meta, label=f"qx-catalogue-{by}")


# ---- reading channels ---------------------------------------------------------

def _frame_meta(channels: Sequence[str]) -> pd.DataFrame:
    cols: Dict[str, Any] = {
        "path": pd.Series([], dtype=object),
        "time": pd.Series([], dtype=np.float64),
        "time_utc": pd.Series([], dtype="datetime64[ns, UTC]"),
    }
    for c in channels:
        cols[c] = pd.Series([], dtype=np.float64)
    return pd.DataFrame(cols)


def _check_columns(chans: List[Any]) -> None:
    for c in chans:
        if c.kind not in ("synchronous", "asynchronous") or c.is_array or c.is_complex:
            raise ValueError(f"channel {c.name!r} ({c.kind}{', array' if c.is_array else ''}"
                             f"{', complex' if c.is_complex else ''}) has no real-valued time series "
                             "for a column")


def _span(c: Any) -> Tuple[int, float, float]:
    """(values a read to the end delivers, first time, last time)."""
    total = c._delivered()
    if total == 0:
        return 0, math.nan, math.nan
    return total, c._time_at(0), c._time_at(total - 1)


def _plan(path: str, channels: List[str], raster: Optional[float], partition_bytes: int) -> Dict[str, Any]:
    """What one recording contributes: its pieces, missing channels, status."""
    out: Dict[str, Any] = {"path": path, "status": "ok", "error_status": 0, "message": "", "missing": [],
                           "pieces": [], "usage": None}
    try:
        with _open(path) as rec:
            present = [rec[n] for n in channels if n in rec]
            out["missing"] = [n for n in channels if n not in rec]
            try:
                _check_columns(present)
                if raster is None:
                    require_one_time_base(present)
            except ValueError as e:
                out["usage"] = str(e)
                return out
            if not present:
                return out
            row_bytes = 8 * (3 + len(channels)) + 8
            rows_per_piece = max(1, int(partition_bytes) // row_bytes)
            if raster is None:
                first = present[0]
                rows = len(first) if first.kind == "synchronous" else first._delivered()
                pieces = [(k, min(rows, k + rows_per_piece)) for k in range(0, rows, rows_per_piece)] or [(0, 0)]
                out["pieces"] = [(path, lo, hi, hi >= rows, None) for lo, hi in pieces]
            else:
                spans = [_span(c) for c in present]
                spans = [s for s in spans if s[0] > 0]
                if not spans:
                    out["pieces"] = [(path, 0, 0, True, (math.nan, raster))]
                    return out
                t0 = min(s[1] for s in spans)
                t1 = max(s[2] for s in spans)
                rows = int(np.floor((t1 - t0) / raster + 1e-9)) + 1
                out["pieces"] = [(path, k, min(rows, k + rows_per_piece), k + rows_per_piece >= rows, (t0, raster))
                                 for k in range(0, rows, rows_per_piece)]
    except Exception as e:
        code, msg = _status_of(e)
        out.update(status="error", error_status=code, message=msg, pieces=[])
    return out


def _read_piece(piece: Tuple[Any, ...], channels: List[str]) -> pd.DataFrame:
    path, lo, hi, last, grid_of = piece
    with _open(path) as rec:
        present = [rec[n] for n in channels if n in rec]
        start_days = rec.info.start_days
        columns: Dict[str, Any] = {}
        if grid_of is None:
            times = None
            for c in present:
                if last:
                    t, v = c._fetch(lo, (len(c) - lo) if c.kind == "synchronous" else None)
                else:
                    t, v = c._fetch(lo, hi - lo)
                if times is None:
                    times = np.asarray(t, dtype=np.float64)
                elif len(t) != len(times) or not np.array_equal(t, times):
                    raise ValueError(f"channel {c.name!r} does not share the time base of {present[0].name!r} "
                                     f"in {path}; pass raster=<seconds>")
                columns[c.name] = np.asarray(v, dtype=np.float64)
            if times is None:
                times = np.empty(0, dtype=np.float64)
        else:
            t0, raster = grid_of
            times = (t0 + raster * np.arange(lo, hi)) if hi > lo else np.empty(0, dtype=np.float64)
            periods = periods_of(rec)
            for c in present:
                columns[c.name] = raster_column(c, times, periods)
    n = len(times)
    frame: Dict[str, Any] = {"path": pd.Series([path] * n, dtype=object), "time": times,
                             "time_utc": _abs_times(start_days, times)}
    for name in channels:
        frame[name] = columns[name] if name in columns else np.full(n, np.nan)
    return pd.DataFrame(frame)


def read_channels(paths: PathsLike, channels: Sequence[str], raster: Optional[DurationLike] = None, *,
                  partition_bytes: int = DEFAULT_PARTITION_BYTES, report: bool = False):
    """Channels of many recordings as one Dask DataFrame.

    Columns: path, time (seconds from the start of the measurement),
    time_utc, and one float64 column per channel. Without ``raster`` the
    channels of a recording must share one time base; with ``raster``
    (seconds) each recording's channels are resampled onto one grid, as
    ``Recording.to_dataframe`` does. A partition is one recording, or a time
    slice of one whose frame would exceed ``partition_bytes``.

    Each recording is opened once beforehand (on the workers, as a Dask
    computation) to plan its partitions; no samples but the first and last
    times are read then. A recording without a wanted channel gets NaN in
    that column; one that does not open contributes no rows. Both are
    counted in a warning, and with ``report=True`` the call returns
    ``(frame, report)``, the report being a pandas DataFrame with path,
    status, error_status, message, missing (channel names) and partitions.
    """
    channels = [channels] if isinstance(channels, str) else [str(c) for c in channels]
    if not channels:
        raise ValueError("no channels given")
    if len(set(channels)) != len(channels):
        raise ValueError("channels named more than once")
    grid_step = None if raster is None else to_duration(raster)
    if int(partition_bytes) <= 0:
        raise ValueError("partition_bytes must be positive")
    files = expand_paths(paths)
    plans = list(dask.compute(*[dask.delayed(_plan, pure=True)(p, channels, grid_step, int(partition_bytes))
                                for p in files]))
    for pl in plans:
        if pl["usage"]:
            raise ValueError(f"{pl['path']}: {pl['usage']}")
    pieces = [pc for pl in plans for pc in pl["pieces"]]
    rep = pd.DataFrame({
        "path": [pl["path"] for pl in plans],
        "status": [pl["status"] for pl in plans],
        "error_status": np.array([pl["error_status"] for pl in plans], dtype=np.int64),
        "message": [pl["message"] for pl in plans],
        "missing": [list(pl["missing"]) for pl in plans],
        "partitions": np.array([len(pl["pieces"]) for pl in plans], dtype=np.int64),
    })
    failed = int((rep["status"] != "ok").sum())
    lacking = int(sum(1 for m in rep["missing"] if m))
    if failed or lacking:
        warnings.warn(f"read_channels: {failed} of {len(rep)} recordings do not open and {lacking} lack a "
                      "wanted channel (NaN columns); pass report=True for the list", stacklevel=2)
    frame = _from_map(_read_piece, pieces, _frame_meta(channels), args=(channels,), label="qx-read-channels")
    return (frame, rep) if report else frame


# ---- reductions ----------------------------------------------------------------

def _reduce_meta(stats: Sequence[str]) -> pd.DataFrame:
    cols: Dict[str, Any] = {
        "path": pd.Series([], dtype=object),
        "channel": pd.Series([], dtype=object),
        "status": pd.Series([], dtype=object),
        "error_status": pd.Series([], dtype=np.int64),
        "message": pd.Series([], dtype=object),
        "source": pd.Series([], dtype=object),
        "count": pd.Series([], dtype=np.int64),
    }
    for s in stats:
        cols[s] = pd.Series([], dtype=np.float64)
    return pd.DataFrame(cols)


def _from_statistics(c: Any) -> Optional[Tuple[int, Dict[str, float]]]:
    red = c.reduced()
    if len(red) == 0:
        return None
    rms = red["rms"]
    return len(red), {"min": float(red["min"].min()), "max": float(red["max"].max()),
                      "ave": float(red["ave"].mean()), "rms": float(np.sqrt(np.mean(rms * rms)))}


def _from_samples(c: Any, chunk: int) -> Tuple[int, Dict[str, float]]:
    # Values only, one block at a time: the block read last is released
    # before the next is read, so memory stays within one block.
    n, lo, hi, total, squares = 0, math.inf, -math.inf, 0.0, 0.0
    while True:
        _, v = c._fetch(n, chunk, times=False)
        got = len(v)
        if got:
            v = np.asarray(v, dtype=np.float64)
            lo = min(lo, float(v.min()))
            hi = max(hi, float(v.max()))
            total += float(v.sum())
            squares += float(np.dot(v, v))
        del v
        n += got
        if got < chunk:
            break
    if n == 0:
        return 0, dict.fromkeys(_STATS, math.nan)
    return n, {"min": lo, "max": hi, "ave": total / n, "rms": math.sqrt(squares / n)}


def _reduce_rows(paths: List[str], channels: List[str], stats: List[str], source: str, chunk: int) -> pd.DataFrame:
    rows = []
    for p in paths:
        try:
            with _open(p) as rec:
                for name in channels:
                    row: Dict[str, Any] = {"path": p, "channel": name, "status": "ok", "error_status": 0,
                                           "message": "", "source": "", "count": 0}
                    if name not in rec:
                        row.update(status="missing", message="no such channel")
                        rows.append(row)
                        continue
                    c = rec[name]
                    try:
                        _check_columns([c])
                        got = _from_statistics(c) if source in ("auto", "statistics") else None
                        if got is not None:
                            row["source"] = "statistics"
                        elif source == "statistics":
                            raise InvalidIndexError("Channel has no statistics records", p)
                        else:
                            got = _from_samples(c, chunk)
                            row["source"] = "samples"
                        row["count"] = got[0]
                        row.update({s: got[1][s] for s in stats})
                    except Exception as e:
                        code, msg = _status_of(e)
                        row.update(status="error", error_status=code, message=msg, source="")
                    rows.append(row)
        except Exception as e:
            code, msg = _status_of(e)
            for name in channels:
                rows.append({"path": p, "channel": name, "status": "error", "error_status": code, "message": msg,
                             "source": "", "count": 0})
    return _conform(pd.DataFrame(rows), _reduce_meta(stats)) if rows else _reduce_meta(stats)


def reduce(paths: PathsLike, channels: Sequence[str], stats: Sequence[str] = _STATS, *, source: str = "auto",
           files_per_partition: int = 1, partition_bytes: int = DEFAULT_PARTITION_BYTES):
    """Statistics per recording and channel as a Dask DataFrame.

    Rows: path, channel, status ("ok", "missing" or "error"),
    error_status, message, source ("statistics" or "samples"), count (the
    statistics records or samples used) and one column per statistic of
    ``stats`` (min, max, ave, rms). With ``source="auto"`` a channel's
    stored statistics records give its minimum (the least record minimum),
    maximum, average (the mean of the record averages) and RMS (the root of
    the mean squared record RMS), and channels without records are reduced
    from their samples, read in blocks of at most ``partition_bytes``;
    ``source`` "statistics" or "samples" uses only the one.
    """
    channels = [channels] if isinstance(channels, str) else [str(c) for c in channels]
    stats = [stats] if isinstance(stats, str) else list(stats)
    bad = [s for s in stats if s not in _STATS]
    if bad or not stats:
        raise ValueError(f"stats must be some of {', '.join(_STATS)}, not {bad or stats}")
    if source not in ("auto", "statistics", "samples"):
        raise ValueError(f"source must be 'auto', 'statistics' or 'samples', not {source!r}")
    chunk = max(1024, int(partition_bytes) // 8)
    files = expand_paths(paths)
    return _from_map(_reduce_rows, _batches(files, files_per_partition), _reduce_meta(stats),
                     args=(channels, stats, source, chunk), label="qx-reduce")

"""Time bases of channels and absolute times: the one place where channels
are grouped by the sample positions they share and where seconds from the
start of the measurement become UTC instants."""

from __future__ import annotations

import math
from datetime import datetime, timedelta, timezone
from typing import TYPE_CHECKING, Dict, List, Optional, Sequence, Tuple, Union

import numpy as np

if TYPE_CHECKING:
    import pandas as pd

    from ._channel import Channel

# Day numbers of the measurement start count days from this instant, in UTC.
DAY_EPOCH = datetime(1899, 12, 30, tzinfo=timezone.utc)
DAY_EPOCH_NS = np.datetime64("1899-12-30T00:00:00", "ns")

# A time base: ("synchronous", rate) for synchronous channels of one rate, which
# share their sample positions, or ("asynchronous", channel index), one of its own.
TimeBase = Tuple[str, Union[float, int]]


def days_to_datetime(days: float) -> datetime:
    """A day number of the recording as a timezone-aware UTC datetime."""
    return DAY_EPOCH + timedelta(days=float(days))


def time_base(ch: "Channel") -> TimeBase:
    if ch.kind == "synchronous" or (ch.kind == "text" and ch.ch_type == 0):
        return ("synchronous", ch.rate)
    return ("asynchronous", ch.index)


def _label(key: TimeBase, chans: List["Channel"]) -> str:
    names = ", ".join(repr(c.name) for c in chans)
    if key[0] == "synchronous":
        return f"{key[1]:g} values/s: {names}"
    return f"asynchronous: {names}"


def require_one_time_base(chans: Sequence["Channel"]) -> None:
    """ValueError naming the groups when the channels have more than one
    time base: different time bases are never joined silently."""
    groups: Dict[TimeBase, List["Channel"]] = {}
    for c in chans:
        groups.setdefault(time_base(c), []).append(c)
    if len(groups) > 1:
        desc = "; ".join(_label(k, v) for k, v in groups.items())
        raise ValueError(f"channels have different time bases ({desc}); "
                         "pass raster=<seconds> to resample them onto one time base")


def absolute_times(start_days: float, t: np.ndarray) -> np.ndarray:
    """Seconds from the start of the measurement as datetime64[ns] in UTC."""
    start_ns = np.int64(round(start_days * 86400e9))
    return DAY_EPOCH_NS + (start_ns + np.round(np.asarray(t, dtype=np.float64) * 1e9).astype(np.int64)).astype(
        "timedelta64[ns]")


# A point in time as the selections take it: seconds from the start of the
# measurement, or an instant (datetime, numpy.datetime64, pandas.Timestamp,
# ISO 8601 text); instants without a time zone are taken as UTC.
TimeLike = Union[float, int, datetime, np.datetime64, str, "pd.Timestamp"]
# A length of time: seconds, timedelta, pandas.Timedelta or offset text ("10ms").
DurationLike = Union[float, int, timedelta, np.timedelta64, str, "pd.Timedelta"]

_UNIX_FROM_DAY_EPOCH_NS = int((DAY_EPOCH - datetime(1970, 1, 1, tzinfo=timezone.utc)).total_seconds()) * 10**9


def start_ns(start_days: float) -> int:
    """The start of the measurement in integer nanoseconds since 1970, UTC."""
    return int(round(start_days * 86400e9)) + _UNIX_FROM_DAY_EPOCH_NS


def to_seconds(x: Optional[TimeLike], start_days: float, what: str = "time") -> Optional[float]:
    """A point in time as seconds from the start of the measurement; None stays None."""
    if x is None:
        return None
    if isinstance(x, bool):
        raise TypeError(f"{what} must be seconds or an instant, not a bool")
    if isinstance(x, (int, float, np.integer, np.floating)):
        s = float(x)
        if not math.isfinite(s):
            raise ValueError(f"{what} must be finite, not {x!r}")
        return s
    import pandas as pd
    if isinstance(x, (timedelta, np.timedelta64, pd.Timedelta)):
        return pd.Timedelta(x).value / 1e9
    if isinstance(x, (str, datetime, np.datetime64, pd.Timestamp)):
        try:
            ts = pd.Timestamp(x)
        except (ValueError, TypeError) as e:
            raise ValueError(f"{what} {x!r} is not an ISO 8601 time") from e
        if ts is pd.NaT:
            raise ValueError(f"{what} must be a time, not NaT")
        ts = ts.tz_localize("UTC") if ts.tzinfo is None else ts.tz_convert("UTC")
        return (ts.value - start_ns(start_days)) / 1e9
    raise TypeError(f"{what} must be seconds, datetime, numpy.datetime64, pandas.Timestamp or ISO 8601 text, "
                    f"not {type(x).__name__}")


def to_duration(x: DurationLike, what: str = "raster") -> float:
    """A length of time in seconds, which must be positive."""
    if isinstance(x, bool):
        raise TypeError(f"{what} must be a length of time, not a bool")
    if isinstance(x, (int, float, np.integer, np.floating)):
        s = float(x)
    else:
        import pandas as pd
        if isinstance(x, str):
            try:
                s = pd.tseries.frequencies.to_offset(x).nanos / 1e9
            except (ValueError, TypeError):
                try:
                    s = pd.Timedelta(x).value / 1e9
                except ValueError as e:
                    raise ValueError(f"{what} {x!r} is neither seconds nor a pandas offset such as '10ms'") from e
        elif isinstance(x, (timedelta, np.timedelta64, pd.Timedelta)):
            s = pd.Timedelta(x).value / 1e9
        else:
            raise TypeError(f"{what} must be seconds, timedelta, pandas.Timedelta or offset text, "
                            f"not {type(x).__name__}")
    if not s > 0 or not math.isfinite(s):
        raise ValueError(f"{what} must be a positive number of seconds")
    return s

"""Time bases of channels and absolute times: the one place where channels
are grouped by the sample positions they share and where seconds from the
start of the measurement become UTC instants."""

from __future__ import annotations

from datetime import datetime, timedelta, timezone
from typing import TYPE_CHECKING, Dict, List, Sequence, Tuple, Union

import numpy as np

if TYPE_CHECKING:
    from ._channel import Channel

# Day numbers of the measurement start count days from this instant, in UTC.
DAY_EPOCH = datetime(1899, 12, 30, tzinfo=timezone.utc)
DAY_EPOCH_NS = np.datetime64("1899-12-30T00:00:00", "ns")

# A time base: ("sync", rate) for synchronous channels of one rate, which
# share their sample positions, or ("async", channel index), one of its own.
TimeBase = Tuple[str, Union[float, int]]


def days_to_datetime(days: float) -> datetime:
    """A day number of the recording as a timezone-aware UTC datetime."""
    return DAY_EPOCH + timedelta(days=float(days))


def time_base(ch: "Channel") -> TimeBase:
    if ch.kind == "sync" or (ch.kind == "text" and ch.ch_type == 0):
        return ("sync", ch.rate)
    return ("async", ch.index)


def _label(key: TimeBase, chans: List["Channel"]) -> str:
    names = ", ".join(repr(c.name) for c in chans)
    if key[0] == "sync":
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

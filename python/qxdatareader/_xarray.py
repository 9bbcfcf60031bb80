"""Channels as one xarray Dataset.

Every time base is a dimension: ``time`` for the first (or the raster),
``time_1``, ``time_2``, ... for the others, each with seconds from the start
of the measurement as its coordinate and the same instants as
datetime64[ns] in UTC in the coordinate ``<dimension>_utc``. A channel is a
variable with the attributes unit, description, kind and rate; an array
channel has one more dimension, named after the channel and its axis, with
the axis values as coordinate. The event log is on the dimension ``event``
(event_time, event_type, event_name, event_text).
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Dict, List, Optional

import numpy as np

from ._frame import check_columns, to_dataframe
from ._timebase import DurationLike, TimeBase, TimeLike, absolute_times, time_base

if TYPE_CHECKING:
    import xarray as xr

    from ._channel import Channel
    from ._recording import Recording


def _attrs(c: "Channel") -> Dict[str, Any]:
    return {"name": c.name, "unit": c.unit, "description": c.description, "kind": c.kind,
            "rate": float("nan") if c.kind == "single value" else c.rate}


def to_xarray(rec: "Recording", chans: List["Channel"], raster: Optional[DurationLike] = None,
              start: Optional[TimeLike] = None, stop: Optional[TimeLike] = None) -> "xr.Dataset":
    import xarray as xr

    scalars = [c for c in chans if not c.is_array]
    arrays = [c for c in chans if c.is_array]
    check_columns(scalars)
    days = rec.info.start_days
    coords: Dict[str, Any] = {}
    data: Dict[str, Any] = {}
    dims: List[str] = []

    def new_time(seconds: np.ndarray) -> str:
        dim = "time" if not dims else f"time_{len(dims)}"
        dims.append(dim)
        seconds = np.asarray(seconds, dtype=np.float64)
        coords[dim] = (dim, seconds, {"units": "s", "long_name": "seconds from the start of the measurement"})
        coords[f"{dim}_utc"] = (dim, absolute_times(days, seconds), {"long_name": "time, UTC"})
        return dim

    groups: Dict[Any, List["Channel"]] = {}
    if raster is not None:
        if scalars:
            groups[("raster",)] = scalars
    else:
        for c in scalars:
            key: TimeBase = time_base(c)
            groups.setdefault(key, []).append(c)
    for members in groups.values():
        df = to_dataframe(rec, members, raster=raster, start=start, stop=stop)
        dim = new_time(df.index.to_numpy())
        for c in members:
            data[c.name] = ((dim,), df[c.name].to_numpy(), _attrs(c))
    for c in arrays:
        t, v = c.between(start, stop)
        dim = new_time(t)
        axes = c.axes
        axis = axes[0] if axes else None
        size = c.array_size
        adim = f"{c.name} {axis.name}" if axis is not None and axis.name else f"{c.name} element"
        values = axis.values[:size] if axis is not None and len(axis.values) == size else np.arange(size)
        coords[adim] = (adim, np.asarray(values, dtype=np.float64), {"units": axis.unit if axis is not None else ""})
        data[c.name] = ((dim, adim), np.asarray(v).reshape(len(t), size), _attrs(c))

    ev = rec.events
    coords["event"] = ("event", np.arange(len(ev), dtype=np.int32))
    data["event_time"] = (("event",), np.array([e.time for e in ev], dtype=np.float64), {"units": "s"})
    data["event_type"] = (("event",), np.array([e.type for e in ev], dtype=np.int32))
    data["event_name"] = (("event",), np.array([e.name for e in ev], dtype=object))
    data["event_text"] = (("event",), np.array([e.text for e in ev], dtype=object))
    info = rec.info
    attrs = {"source": rec.path, "start_time": info.start_time.isoformat(), "sample_rate": info.sample_rate,
             "duration": info.duration}
    ds = xr.Dataset(data, coords=coords, attrs=attrs)
    # netCDF keeps the UTC times as float64 nanoseconds from the start of
    # the measurement: exact for integer nanoseconds over 104 days, and a
    # type every netCDF format has.
    origin = np.datetime_as_string(absolute_times(days, np.zeros(1))[0], unit="ns")
    for dim in dims:
        ds[f"{dim}_utc"].encoding.update(units=f"nanoseconds since {origin}", dtype="float64")
    return ds

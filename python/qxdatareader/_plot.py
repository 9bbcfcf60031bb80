"""Plots of channels with matplotlib, without pyplot's global state."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, List, Optional

import numpy as np

if TYPE_CHECKING:
    from ._channel import Channel


def _envelope(t: np.ndarray, v: np.ndarray, max_points: int):
    """Long real series as the minimum and maximum of equal buckets, so
    that a plot keeps every peak without drawing every sample."""
    n = len(v)
    if max_points <= 0 or n <= max_points or v.ndim != 1 or np.iscomplexobj(v):
        return t, v
    per = int(np.ceil(n / (max_points // 2)))
    m = n // per
    vb = v[: m * per].reshape(m, per)
    tb = t[: m * per].reshape(m, per)
    tt = np.repeat(tb[:, 0], 2)
    vv = np.empty(2 * m, dtype=v.dtype)
    vv[0::2] = vb.min(axis=1)
    vv[1::2] = vb.max(axis=1)
    return tt, vv


def _segments(t: np.ndarray, periods: np.ndarray) -> List[slice]:
    """The runs of samples that lie in one storing period each."""
    from ._frame import _period_index
    if len(t) == 0:
        return []
    p = _period_index(t, periods)
    cuts = np.flatnonzero(p[1:] != p[:-1]) + 1
    bounds = [0, *cuts.tolist(), len(t)]
    return [slice(a, b) for a, b in zip(bounds[:-1], bounds[1:])]


def with_gaps(t: np.ndarray, v: np.ndarray, periods: np.ndarray, max_points: int):
    """The line of a series: each storing period on its own (bucketed to
    about its share of ``max_points``), with a NaN point between periods so
    that the line breaks at every storing gap instead of bridging it."""
    parts_t: List[np.ndarray] = []
    parts_v: List[np.ndarray] = []
    n = max(1, len(t))
    for k, seg in enumerate(_segments(t, periods)):
        share = max_points if max_points <= 0 else max(2, max_points * (seg.stop - seg.start) // n)
        st, sv = _envelope(t[seg], v[seg], share)
        if k:
            parts_t.append(np.array([st[0]]))
            gap = np.full((1,) + sv.shape[1:], np.nan, dtype=np.result_type(sv.dtype, np.float64))
            if np.iscomplexobj(gap):
                gap[:] = np.nan + 1j * np.nan
            parts_v.append(gap)
        parts_t.append(st)
        parts_v.append(sv)
    if not parts_t:
        return t, v
    return np.concatenate(parts_t), np.concatenate(parts_v)


def _draw(ch: "Channel", ax: Any, max_points: int, **kwargs: Any) -> None:
    from ._frame import periods_of
    if ch.kind in ("text", "binary"):
        raise ValueError(f"channel {ch.name!r} holds {ch.kind} values, which have no plot")
    t, v = ch._fetch(0, None)
    if ch.kind == "single value":
        ax.axhline(np.real(v[0]) if len(v) else np.nan, label=ch.name, **kwargs)
    else:
        periods = periods_of(ch.recording)
        tt, vv = with_gaps(np.asarray(t, dtype=np.float64), np.asarray(v), periods,
                           0 if ch.is_complex else max_points)
        if ch.is_complex:
            ax.plot(tt, vv.real, label=f"{ch.name} (re)", **kwargs)
            ax.plot(tt, vv.imag, label=f"{ch.name} (im)", **kwargs)
        else:
            ax.plot(tt, vv, label=ch.name, color=f"#{ch.color & 0xFFFFFF:06x}" if ch.color else None, **kwargs)
    ax.set_ylabel(f"{ch.name} [{ch.unit}]" if ch.unit else ch.name)
    ax.set_xlabel("time [s]")
    ax.grid(True, alpha=0.3)


def plot_channel(ch: "Channel", ax: Optional[Any] = None, max_points: int = 100_000, **kwargs: Any):
    if ax is None:
        from matplotlib.figure import Figure
        fig = Figure(figsize=(8, 3), layout="constrained")
        ax = fig.subplots()
    _draw(ch, ax, max_points, **kwargs)
    ax.set_title(ch.name)
    return ax.figure


def plot_channels(chans: List["Channel"], max_points: int = 100_000, **kwargs: Any):
    from matplotlib.figure import Figure
    if not chans:
        raise ValueError("no channels to plot")
    fig = Figure(figsize=(8, 2.2 * len(chans) + 0.6), layout="constrained")
    axes = fig.subplots(len(chans), 1, sharex=True, squeeze=False)[:, 0]
    for ch, ax in zip(chans, axes):
        _draw(ch, ax, max_points, **kwargs)
    for ax in axes[:-1]:
        ax.set_xlabel("")
    return fig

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


def _draw(ch: "Channel", ax: Any, max_points: int, **kwargs: Any) -> None:
    if ch.kind in ("text", "binary"):
        raise ValueError(f"channel {ch.name!r} holds {ch.kind} values, which have no plot")
    t, v = ch._fetch(0, None)
    if ch.kind == "single value":
        ax.axhline(np.real(v[0]) if len(v) else np.nan, label=ch.name, **kwargs)
    elif ch.is_complex:
        ax.plot(t, v.real, label=f"{ch.name} (re)", **kwargs)
        ax.plot(t, v.imag, label=f"{ch.name} (im)", **kwargs)
    else:
        tt, vv = _envelope(np.asarray(t), np.asarray(v), max_points)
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

"""Plots render with the Agg backend."""

import io

import matplotlib
import numpy as np
import pytest

matplotlib.use("Agg")
import matplotlib.image  # noqa: E402


def _pixels(fig):
    buf = io.BytesIO()
    fig.savefig(buf, format="png", dpi=60)
    buf.seek(0)
    return matplotlib.image.imread(buf, format="png")


def _drawn(img):
    # Pixels that are neither the white background nor fully transparent.
    rgb = img[..., :3]
    return np.count_nonzero(np.any(rgb < 0.9, axis=-1))


def test_channel_and_recording_plots_are_not_blank(rec):
    from matplotlib.figure import Figure
    fig = rec["Ramp"].plot()
    assert isinstance(fig, Figure)
    img = _pixels(fig)
    assert _drawn(img) > 0.01 * img.shape[0] * img.shape[1]
    fig = rec.plot(["Slow", "Z", "Speed", "Gain"])
    assert len(fig.axes) == 4
    assert fig.axes[0].get_ylabel() == "Slow [A]"
    assert _drawn(_pixels(fig)) > 0
    with pytest.raises(ValueError):
        rec.plot(["Note"])


def test_long_series_keep_their_peaks():
    from qxdatareader._plot import _envelope
    t = np.arange(1_000_000, dtype=np.float64)
    v = np.zeros_like(t)
    v[123_457] = 5.0
    v[876_543] = -3.0
    tt, vv = _envelope(t, v, 1000)
    assert len(vv) <= 1000
    assert vv.max() == 5.0 and vv.min() == -3.0


def test_lines_break_at_storing_gaps(rec, expected):
    (_, stop), (start, _) = expected["periods"]
    fig = rec.plot(["Ramp", "Speed", "Phasor"])
    for ax in fig.axes:
        for line in ax.get_lines():
            x, y = np.asarray(line.get_xdata()), np.asarray(line.get_ydata())
            # One break, between the last point of the first period and the
            # first of the second: no segment spans the gap.
            breaks = np.flatnonzero(np.isnan(y))
            assert len(breaks) == 1
            b = breaks[0]
            assert x[b - 1] <= stop and x[b + 1] >= start
            assert not np.isnan(y[:b]).any() and not np.isnan(y[b + 1:]).any()


def test_long_series_keep_their_peaks_on_either_side_of_a_gap():
    from qxdatareader._plot import with_gaps
    t = np.arange(1_000_000, dtype=np.float64)
    v = np.zeros_like(t)
    v[123_457] = 5.0
    v[876_543] = -3.0
    tt, vv = with_gaps(t, v, np.array([[0.0, 499_999.0], [500_000.0, 1e6]]), 1000)
    assert len(vv) <= 1001 and np.isnan(vv).sum() == 1
    assert np.nanmax(vv) == 5.0 and np.nanmin(vv) == -3.0
    assert tt[np.flatnonzero(np.isnan(vv))[0] - 1] < 500_000.0

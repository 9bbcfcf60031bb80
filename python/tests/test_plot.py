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

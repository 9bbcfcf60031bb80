"""rec.to_csv: the export library's CSV, read back with numpy and compared
with what the recording's channels return."""

import os

import numpy as np
import pytest

import qxdatareader as qx


def read_csv(path):
    lines = path.read_text().splitlines()
    return lines[0], [line.split(",") for line in lines[1:]]


def test_channels_at_one_rate_share_a_time_column(data_dir, tmp_path):
    out = tmp_path / "wide.csv"
    with qx.open(data_dir / "kinds.dat") as rec:
        ramp, level = rec["Ramp"], rec["Level"]
        stats = rec.to_csv(out, ["Ramp", level], chunk=1000)
        heading, rows = read_csv(out)
        assert heading == "time,Ramp,Level"
        table = np.array(rows, dtype=float)
        np.testing.assert_array_equal(table[:, 0], ramp.time[:])
        np.testing.assert_array_equal(table[:, 1], ramp[:])
        np.testing.assert_array_equal(table[:, 2], level[:])
        assert stats.channels == 2 and stats.values == 2 * len(ramp) and stats.path == os.fspath(out)


def test_the_long_form_and_absolute_times(data_dir, tmp_path):
    out = tmp_path / "long.csv"
    with qx.open(data_dir / "kinds.dat") as rec:
        ramp, slow, speed = rec["Ramp"], rec["Slow"], rec["Speed"]
        done = []
        stats = rec.to_csv(out, [ramp, slow, speed], progress=lambda d, t: done.append((d, t)))
        heading, rows = read_csv(out)
        assert heading == "channel,time,value"
        for ch in (ramp, slow, speed):
            mine = np.array([r[1:] for r in rows if r[0] == ch.name], dtype=float)
            times, values = ch.read()
            np.testing.assert_array_equal(mine[:, 0], times)
            np.testing.assert_array_equal(mine[:, 1], values)
        assert [r[0] for r in rows] == sorted((r[0] for r in rows), key=["Ramp", "Slow", "Speed"].index)
        # Every delivered value is a row; progress ends at the counted total.
        assert stats.values == len(rows)
        counted = sum(rec._r.sample_count(c.index) for c in (ramp, slow, speed))  # len() is what reads deliver
        assert done[-1] == (counted,) * 2
        # Absolute times as ISO 8601 UTC, in the long form even for one channel.
        rec.to_csv(out, ["Ramp"], long=True, absolute_time=True)
        heading, rows = read_csv(out)
        assert heading == "channel,time,value" and len(rows) == len(ramp)
        first = np.datetime64(rows[0][1].rstrip("Z"))
        assert first == np.datetime64(rec.start_time.replace(tzinfo=None)) + np.timedelta64(
            round(ramp.time[0] * 1e9), "ns")


@pytest.mark.parametrize("channels, message", [
    (["Note"], "has no numeric samples (text)"),
    (["Spectrum"], "holds arrays"),
])
def test_what_csv_cannot_write_is_refused_without_a_file(data_dir, tmp_path, channels, message):
    with qx.open(data_dir / "kinds.dat") as rec:
        with pytest.raises(qx.ExportError, match=message.replace("(", r"\(").replace(")", r"\)")):
            rec.to_csv(tmp_path / "x.csv", channels)
    assert os.listdir(tmp_path) == []

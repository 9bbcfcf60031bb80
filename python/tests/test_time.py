"""Analysis by time: storing gaps stay empty, absolute times in UTC, and
selections by time that read only their range."""

from datetime import datetime, timedelta, timezone

import numpy as np
import pandas as pd
import pytest

from conftest import kit_values

START = pd.Timestamp("2025-12-09 12:00:00", tz="UTC")  # the kit's measurement start


def gap_of(expected):
    (_, stop), (start, _) = expected["periods"]
    return stop, start


def test_dask_raster_keeps_storing_gaps_empty_like_the_frame(rec, expected):
    qxd = pytest.importorskip("qxdatareader.dask")
    import dask
    names = ["Ramp", "Counter", "Speed"]
    with dask.config.set(scheduler="synchronous"):
        got = qxd.read_channels(str(rec.path), names, raster=0.01).compute()
    want = rec.to_dataframe(names, raster=0.01)
    np.testing.assert_array_equal(got["time"].to_numpy(), want.index.to_numpy())
    lo, hi = gap_of(expected)
    gap = (want.index > lo) & (want.index < hi)
    for n in names:
        np.testing.assert_array_equal(got[n].to_numpy(), want[n].to_numpy())
        assert np.isnan(got[n].to_numpy()[gap]).all() and not np.isnan(got[n].to_numpy()[~gap]).all()


@pytest.mark.parametrize("raster", [0.01, timedelta(milliseconds=10), pd.Timedelta("10ms"), "10ms", "10L"])
def test_raster_forms_give_one_grid(rec, raster):
    df = rec.to_dataframe(["Ramp", "Speed"], raster=raster)
    np.testing.assert_allclose(np.diff(df.index.to_numpy()), 0.01)


@pytest.mark.parametrize("bad, error", [("fast", ValueError), (0, ValueError), ("-10ms", ValueError),
                                        (True, TypeError), ([1], TypeError)])
def test_raster_refusals(rec, bad, error):
    with pytest.raises(error):
        rec.to_dataframe(["Ramp"], raster=bad)


def test_absolute_times_are_utc_everywhere(rec, kit):
    df = rec.to_dataframe(["Ramp", "Level"], time="absolute")
    assert isinstance(df.index, pd.DatetimeIndex) and str(df.index.tz) == "UTC"
    rel = np.array(kit["Ramp"]["times"])
    want = START + pd.to_timedelta(np.round(rel * 1e9).astype(np.int64), unit="ns")
    assert (df.index == want).all()
    np.testing.assert_array_equal(df["Ramp"].to_numpy(), kit_values(kit["Ramp"]))
    # numpy: datetime64[ns] values that are UTC instants.
    track = rec["Ramp"].time_track(absolute=True)
    assert track.dtype == np.dtype("datetime64[ns]")
    assert (pd.DatetimeIndex(track).tz_localize("UTC") == want).all()
    with pytest.raises(ValueError):
        rec.to_dataframe(["Ramp"], time="local")


def test_absolute_times_are_exact_to_the_nanosecond_over_a_long_recording(data_dir):
    import qxdatareader as qx
    with qx.open(data_dir / "long.dat") as rec:  # 2 M samples at 1 MHz
        track = rec["L0"].time_track(absolute=True).astype(np.int64)
        start = int(pd.Timestamp(rec.start_time).value)
        np.testing.assert_array_equal(track - start, np.arange(len(track), dtype=np.int64) * 1000)


INSTANTS = [
    ("seconds", 0.5, 3.25),
    ("datetime", datetime(2025, 12, 9, 12, 0, 0, 500000, tzinfo=timezone.utc),
     datetime(2025, 12, 9, 12, 0, 3, 250000, tzinfo=timezone.utc)),
    ("naive datetime is UTC", datetime(2025, 12, 9, 12, 0, 0, 500000), datetime(2025, 12, 9, 12, 0, 3, 250000)),
    ("numpy", np.datetime64("2025-12-09T12:00:00.500"), np.datetime64("2025-12-09T12:00:03.250")),
    ("pandas", pd.Timestamp("2025-12-09 13:00:00.5", tz="Europe/Berlin"), START + pd.Timedelta("3.25s")),
    ("ISO 8601", "2025-12-09T12:00:00.5Z", "2025-12-09T13:00:03.250+01:00"),
]


@pytest.mark.parametrize("label, start, stop", INSTANTS, ids=[i[0] for i in INSTANTS])
def test_between_takes_seconds_and_instants(rec, kit, label, start, stop):
    for name in ("Ramp", "Speed", "Own", "Slow"):
        t, v = rec[name].between(start, stop)
        at, av = rec[name].read()  # what the whole read delivers, cut here
        sel = (at >= 0.5) & (at < 3.25)
        assert 0 < sel.sum() < len(at)
        np.testing.assert_array_equal(t, at[sel])
        np.testing.assert_array_equal(v, av[sel])
    df = rec.to_dataframe(["Ramp", "Level"], start=start, stop=stop)
    np.testing.assert_array_equal(df.index.to_numpy(), rec["Ramp"].between(0.5, 3.25)[0])


def test_between_open_sides_empty_ranges_and_refusals(rec, kit):
    speed = rec["Speed"]
    t, v = speed.between(None, None)
    rt, rv = speed.read()
    np.testing.assert_array_equal(t, rt)
    np.testing.assert_array_equal(v, rv)
    t, _ = speed.between(4.0)  # to the end, with the value exactly at the last storing stop
    assert t[-1] == kit["Speed"]["stop_time"]
    for lo, hi in ((1.2, 2.9), (10.0, 20.0), (2.0, 2.0)):  # a storing gap, beyond the end, empty
        t, v = rec["Ramp"].between(lo, hi)
        assert len(t) == len(v) == 0
    with pytest.raises(ValueError):
        rec["Ramp"].between("not a time")
    with pytest.raises(TypeError):
        rec["Ramp"].between(object())
    with pytest.raises(ValueError):
        rec.to_dataframe(["Ramp"], start=3.0, stop=1.0)


def test_a_selection_reads_only_its_range(rec, monkeypatch):
    ch = rec["Ramp"]
    reads = []
    real = type(rec._reader).read

    class Counting:
        def __init__(self, inner):
            self._inner = inner

        def __getattr__(self, name):
            return getattr(self._inner, name)

        def read(self, index, pos, form, values, times):
            got = real(self._inner, index, pos, form, values, times)
            reads.append(got)
            return got

    monkeypatch.setattr(rec, "_reader", Counting(rec._reader))
    t, _ = ch.between(3.5, 3.6)
    assert len(t) == 103
    # Probes of single values at most, then the one read of the range.
    assert max(reads) == 103 and sum(reads) < 103 + 64


def test_raster_with_start_and_stop(rec):
    df = rec.to_dataframe(["Ramp", "Speed"], raster="250ms", start=0.5, stop="2025-12-09T12:00:04Z")
    np.testing.assert_allclose(df.index.to_numpy(), 0.5 + 0.25 * np.arange(14))
    whole = rec.to_dataframe(["Ramp", "Speed"], raster=0.25)
    np.testing.assert_allclose(df["Ramp"].to_numpy(), whole["Ramp"].to_numpy()[2:16], equal_nan=True)


@pytest.mark.parametrize("kwargs", [
    {"channels": ["Ramp", "Level"]},
    {"channels": ["Speed"]},
    {"channels": ["Ramp", "Counter", "Speed"], "raster": 0.01},
    {"channels": ["Ramp", "Level"], "start": 0.9, "stop": 3.5, "time": "absolute"},
    {"channels": ["Ramp", "Speed"], "raster": "5ms", "start": 0.5},
])
def test_iter_dataframes_concatenate_to_the_frame(rec, kwargs):
    whole = rec.to_dataframe(**kwargs)
    done = []
    pieces = list(rec.iter_dataframes(rows=97, progress=lambda d, n: done.append((d, n)), **kwargs))
    assert all(len(p) <= 97 for p in pieces) and len(pieces) == -(-len(whole) // 97)
    pd.testing.assert_frame_equal(pd.concat(pieces), whole)
    assert done[-1] == (len(whole), len(whole)) and [d for d, _ in done] == sorted(d for d, _ in done)
    assert pieces[0].attrs == whole.attrs
    with pytest.raises(ValueError):
        next(rec.iter_dataframes(["Ramp"], rows=0))


def test_progress_reports_and_tqdm(rec):
    pytest.importorskip("tqdm")
    seen = []
    df = rec.to_dataframe(["Ramp", "Speed"], raster=0.01, progress=lambda d, n: seen.append((d, n)))
    assert seen[-1] == (len(df), len(df)) and len(seen) == 2
    pd.testing.assert_frame_equal(rec.to_dataframe(["Ramp", "Speed"], raster=0.01, progress=True), df)
    with pytest.raises(TypeError):
        rec.to_dataframe(["Ramp"], progress="yes")


def test_read_reports_progress_and_gives_the_same_values(rec, monkeypatch):
    from qxdatareader import _channel
    monkeypatch.setattr(_channel, "_PIECE", 100)
    for name in ("Ramp", "Speed", "Own"):
        ch = rec[name]
        seen = []
        t, v = ch.read(progress=lambda d, n: seen.append((d, n)))
        want_t, want_v = ch.read()
        np.testing.assert_array_equal(t, want_t)
        np.testing.assert_array_equal(v, want_v)
        assert len(seen) >= len(v) // 100 and seen[-1] == (len(v), len(v))
        t, v = ch.read(start=10, count=250, progress=lambda d, n: seen.append((d, n)))
        np.testing.assert_array_equal(v, want_v[10:260])
        assert seen[-1] == (len(v), len(v)) and len(v) == min(250, len(want_v) - 10)

"""pandas objects: Series, DataFrames of one time base, the refusal of mixed
time bases, and resampling onto a raster."""

import numpy as np
import pandas as pd
import pytest

from conftest import kit_values


def test_series_indexed_by_time(rec, kit):
    s = rec["Slow"].to_series()
    assert s.name == "Slow" and s.index.name == "time"
    np.testing.assert_array_equal(s.index.to_numpy(), kit["Slow"]["times"])
    np.testing.assert_array_equal(s.to_numpy(), kit_values(kit["Slow"]))
    assert s.attrs == {"unit": "A", "description": "sync Slow"}
    with pytest.raises(ValueError):
        rec["Spectrum"].to_series()


def test_frame_of_one_time_base(rec, kit):
    df = rec.to_dataframe(["Ramp", "Level"])
    assert list(df.columns) == ["Ramp", "Level"]
    np.testing.assert_array_equal(df.index.to_numpy(), kit["Ramp"]["times"])
    np.testing.assert_array_equal(df["Ramp"].to_numpy(), kit_values(kit["Ramp"]))
    np.testing.assert_array_equal(df["Level"].to_numpy(), kit_values(kit["Level"]))
    assert df.attrs["units"] == {"Ramp": "V", "Level": "bar"}
    assert df.attrs["descriptions"]["Level"] == "sync Level"
    # The frame holds the values in one float64 block.
    assert len(df._mgr.blocks) == 1 and df.dtypes.tolist() == [np.float64, np.float64]
    # Channels of another rate, with their own index.
    slow = rec.to_dataframe(["Slow", "Counter"])
    np.testing.assert_array_equal(slow.index.to_numpy(), kit["Slow"]["times"])
    np.testing.assert_array_equal(slow["Counter"].to_numpy(), kit_values(kit["Counter"]))


def test_asynchronous_channel_keeps_its_own_index(rec, kit):
    df = rec.to_dataframe(["Speed"])
    np.testing.assert_array_equal(df.index.to_numpy(), kit["Speed"]["times"][: len(df)])
    assert len(df) >= len(rec["Speed"])


@pytest.mark.parametrize("names, groups", [
    (["Ramp", "Slow"], ["1024 values/s: 'Ramp'", "128 values/s: 'Slow'"]),
    (["Ramp", "Speed"], ["1024 values/s: 'Ramp'", "asynchronous: 'Speed'"]),
    (["Speed", "Phasor"], ["asynchronous: 'Speed'", "asynchronous: 'Phasor'"]),
])
def test_mixed_time_bases_need_a_raster(rec, names, groups):
    with pytest.raises(ValueError) as e:
        rec.to_dataframe(names)
    for g in groups:
        assert g in str(e.value)
    assert "raster" in str(e.value)


@pytest.mark.parametrize("name", ["Gain", "Frames", "Spectrum", "Note"])
def test_channels_without_a_column(rec, name):
    with pytest.raises(ValueError):
        rec.to_dataframe(["Ramp", name])


def expected_on_grid(t, v, grid, periods, hold):
    """A channel on the grid, period by period: each grid time sees only
    the samples of its own storing period (none in a gap), interpolated
    linearly between them or, with ``hold``, the last one at or before it."""
    t, v = np.asarray(t, dtype=np.float64), np.asarray(v)
    out = np.full(len(grid), np.nan)
    for start, stop in periods:
        mine = (t >= start) & (t <= stop)
        if not mine.any():
            continue
        pt, pv = t[mine], v[mine]
        at = (grid >= start) & (grid <= stop) & (grid >= pt[0]) & (grid <= pt[-1])
        if hold:
            out[at] = pv[np.searchsorted(pt, grid[at], side="right") - 1]
        else:
            out[at] = np.interp(grid[at], pt, pv)
    return out


def test_raster_interpolates_real_values_and_holds_integers_within_storing_periods(rec, kit, expected):
    raster = 1 / 64
    df = rec.to_dataframe(["Ramp", "Counter", "Speed"], raster=raster)
    grid = df.index.to_numpy()
    assert grid[0] == 0.0
    np.testing.assert_allclose(np.diff(grid), raster)
    periods = expected["periods"]
    gap = (grid > periods[0][1]) & (grid < periods[1][0])
    assert gap.sum() > 100
    for name, hold in (("Ramp", False), ("Counter", True), ("Speed", False)):
        want = expected_on_grid(kit[name]["times"], kit_values(kit[name]), grid, periods, hold)
        np.testing.assert_allclose(df[name].to_numpy(), want, rtol=1e-12, equal_nan=True)
        # Nothing is made up in the storing gap; the periods themselves are filled.
        assert np.isnan(df[name].to_numpy()[gap]).all()
        assert not np.isnan(df[name].to_numpy()[(grid > 3.1) & (grid < 4.4)]).any()
    assert df.attrs["units"]["Speed"] == "u"


def test_raster_grid_spans_the_channels(rec, kit):
    df = rec.to_dataframe(["Ramp"], raster=0.5)
    np.testing.assert_array_equal(df.index.to_numpy(), np.arange(10) * 0.5)  # 0 to 4.5 s
    assert df["Ramp"].iloc[1] == kit_values(kit["Ramp"])[512]  # 0.5 s is sample 512
    for bad in (0, -1.0, float("nan")):
        with pytest.raises(ValueError):
            rec.to_dataframe(["Ramp"], raster=bad)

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


def test_raster_interpolates_real_values_and_holds_integers(rec, kit):
    raster = 1 / 64
    df = rec.to_dataframe(["Ramp", "Counter", "Speed"], raster=raster)
    grid = df.index.to_numpy()
    assert grid[0] == 0.0
    np.testing.assert_allclose(np.diff(grid), raster)
    ramp_t = np.array(kit["Ramp"]["times"])
    ramp_v = kit_values(kit["Ramp"])
    counter_t = np.array(kit["Counter"]["times"])
    counter_v = kit_values(kit["Counter"])
    speed_t = np.array(kit["Speed"]["times"])
    speed_v = kit_values(kit["Speed"])
    for g, row in zip(grid, df.itertuples(index=False)):
        # Ramp: linear between its two neighbouring samples.
        j = np.searchsorted(ramp_t, g, side="right") - 1
        if g > ramp_t[-1]:
            assert np.isnan(row.Ramp)
        elif ramp_t[j] == g:
            assert row.Ramp == ramp_v[j]
        else:
            w = (g - ramp_t[j]) / (ramp_t[j + 1] - ramp_t[j])
            assert row.Ramp == pytest.approx(ramp_v[j] + w * (ramp_v[j + 1] - ramp_v[j]), rel=1e-12)
        # Counter (Int32, unscaled): the previous sample.
        j = np.searchsorted(counter_t, g, side="right") - 1
        if g > counter_t[-1]:
            assert np.isnan(row.Counter)
        else:
            assert row.Counter == counter_v[j]
        # Speed: NaN before its first value.
        if g < speed_t[0]:
            assert np.isnan(row.Speed)
    assert not np.isnan(df["Speed"].to_numpy()[grid >= speed_t[0]][:10]).any()
    assert df.attrs["units"]["Speed"] == "u"


def test_raster_grid_spans_the_channels(rec, kit):
    df = rec.to_dataframe(["Ramp"], raster=0.5)
    np.testing.assert_array_equal(df.index.to_numpy(), np.arange(10) * 0.5)  # 0 to 4.5 s
    assert df["Ramp"].iloc[1] == kit_values(kit["Ramp"])[512]  # 0.5 s is sample 512
    for bad in (0, -1.0, float("nan")):
        with pytest.raises(ValueError):
            rec.to_dataframe(["Ramp"], raster=bad)

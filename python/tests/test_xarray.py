"""Recordings as xarray Datasets, and their netCDF round trip."""

import numpy as np
import pandas as pd
import pytest

from conftest import kit_values

xr = pytest.importorskip("xarray")


def test_dataset_by_time_base_with_attributes_axes_and_events(rec, kit):
    ds = rec.to_xarray(["Ramp", "Level", "Slow", "Speed", "Spectrum"])
    assert ds["Ramp"].dims == ds["Level"].dims == ("time",)
    assert len({ds[n].dims[0] for n in ("Ramp", "Slow", "Speed", "Spectrum")}) == 4
    np.testing.assert_array_equal(ds["time"].values, kit["Ramp"]["times"])
    np.testing.assert_array_equal(ds["Ramp"].values, kit_values(kit["Ramp"]))
    slow_t = ds[ds["Slow"].dims[0]]
    np.testing.assert_array_equal(slow_t.values, kit["Slow"]["times"])
    utc = ds[f"{ds['Slow'].dims[0]}_utc"].values
    assert utc.dtype == np.dtype("datetime64[ns]")
    assert utc[0] == np.datetime64("2025-12-09T12:00:00", "ns")
    assert ds["Slow"].attrs == {"name": "Slow", "unit": "A", "description": "sync Slow", "kind": "synchronous",
                                "rate": kit["Slow"]["rate"]}
    spectrum = ds["Spectrum"]
    tdim, adim = spectrum.dims
    axis = kit["Spectrum"]["axes"][0]
    np.testing.assert_array_equal(ds[adim].values, axis["values"])
    assert ds[adim].attrs["units"] == axis["unit"]
    t, v = rec["Spectrum"].read()
    np.testing.assert_array_equal(spectrum.values, v)
    np.testing.assert_array_equal(ds[tdim].values, t)
    assert list(ds["event_name"].values) == [e.name for e in rec.events]
    np.testing.assert_array_equal(ds["event_time"].values, [e.time for e in rec.events])


def test_raster_and_time_selection_follow_the_frame(rec):
    ds = rec.to_xarray(["Ramp", "Counter", "Speed"], raster="10ms", start=0.5, stop=4.0)
    df = rec.to_dataframe(["Ramp", "Counter", "Speed"], raster="10ms", start=0.5, stop=4.0)
    np.testing.assert_array_equal(ds["time"].values, df.index.to_numpy())
    for n in ("Ramp", "Counter", "Speed"):
        np.testing.assert_array_equal(ds[n].values, df[n].to_numpy())
    assert np.isnan(ds["Ramp"].sel(time=2.0, method="nearest").item())  # in the storing gap


def test_netcdf_round_trip(rec, tmp_path):
    pytest.importorskip("scipy")
    ds = rec.to_xarray(["Ramp", "Slow", "Speed", "Spectrum"])
    path = tmp_path / "rec.nc"
    ds.to_netcdf(path, engine="scipy")
    with xr.open_dataset(path, engine="scipy") as back:
        xr.testing.assert_identical(back.load(), ds)
        assert pd.Timestamp(back["time_utc"].values[0]) == pd.Timestamp("2025-12-09 12:00:00")

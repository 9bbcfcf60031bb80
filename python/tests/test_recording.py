"""Opening recordings: measurement information, channel lists and lookups,
events, header entries, storing periods, raw streams, both containers."""

import os
import pickle
import subprocess
from datetime import datetime, timedelta, timezone

import numpy as np
import pytest

import qxdatareader as qx
from conftest import BUILD_DIR


def test_info_and_start_time(rec, expected):
    info = rec.info
    assert info.sample_rate == expected["sample_rate"]
    assert info.duration == expected["duration"]
    assert info.start_days == expected["start_days"]
    start = rec.start_time
    assert start.tzinfo is not None and start.utcoffset() == timedelta(0)
    assert start == datetime(1899, 12, 30, tzinfo=timezone.utc) + timedelta(days=expected["start_days"])
    assert start == datetime(2025, 12, 9, 12, 0, tzinfo=timezone.utc)


def test_channels_in_list_order_with_their_kinds(rec, kit):
    chans = rec.channels
    # Ordinary channels, then complex, text and binary ones.
    assert [c.name for c in chans] == ["Ramp", "Level", "Slow", "Counter", "Own", "Speed", "Spectrum", "Gain",
                                       "Z", "Phasor", "Note", "Frames"]
    for c in chans:
        k = kit[c.name]
        assert c.index == k["index"]
        assert c.kind == k["kind"], c.name
    ramp = rec["Ramp"]
    assert (ramp.unit, ramp.description, ramp.data_type) == ("V", "sync Ramp", 5)
    assert (ramp.scale, ramp.offset) == (2.0, -1.0)
    assert rec["Slow"].rate == kit["Slow"]["rate"]
    assert rec["Ramp"].dtype == np.float64 and rec["Z"].dtype == np.complex128
    assert rec["Slow"].raw_dtype == np.int16 and rec["Counter"].raw_dtype == np.int32
    assert rec["Spectrum"].is_array and rec["Spectrum"].array_size == 4
    assert ramp.properties == kit["Ramp"]["properties"]
    assert rec["Level"].properties == {}
    assert "Ramp" in rec and 0 in rec and "ramp" not in rec
    assert len(rec["Ramp"]) == len(kit["Ramp"]["times"])


@pytest.mark.parametrize("key, error", [("Nope", KeyError), ("ramp", KeyError), (99, KeyError), (-1, KeyError),
                                        (1.5, TypeError)])
def test_unknown_channel_keys(rec, key, error):
    with pytest.raises(error):
        rec[key]


@pytest.mark.parametrize("key, hint", [
    ("ramp", "differs only in case from 'Ramp'"),
    ("Sped", "did you mean 'Speed'"),
    ("Spectrm", "did you mean 'Spectrum'"),
    ("Xylophone", "no channel named 'Xylophone'"),
])
def test_unknown_names_suggest_the_closest(rec, key, hint):
    with pytest.raises(KeyError) as e:
        rec[key]
    assert hint in str(e.value)
    if "mean" not in hint and "case" not in hint:
        assert "mean" not in str(e.value)


def test_channel_table_and_html(rec, kit):
    t = rec.channel_table()
    assert t["name"].tolist() == [c.name for c in rec.channels]
    row = t.set_index("name").loc["Spectrum"]
    assert (row["kind"], row["list"], row["data_type"], row["array_size"], row["unit"]) == \
        ("asynchronous", "channel", "Float32", 4, "u")
    assert t.set_index("name").loc["Counter", "data_type"] == "Int32"
    assert t.set_index("name").loc["Slow", "rate"] == kit["Slow"]["rate"]
    assert np.isnan(t.set_index("name").loc["Gain", "rate"])
    assert t.set_index("name").loc["Ramp", "values"] == len(kit["Ramp"]["times"])
    page = rec._repr_html_()
    assert "<table" in page and "Spectrum" in page and "2025-12-09 12:00:00+00:00" in page
    cell = rec["Ramp"]._repr_html_()
    assert "sync Ramp" in cell and "1024 values/s" in cell
    rec.close()
    assert "closed" in rec._repr_html_()


def test_lookup_by_index_and_search(rec, kit):
    assert rec[kit["Speed"]["index"]] is rec["Speed"]
    assert [c.name for c in rec.search("s*")] == ["Slow", "Speed", "Spectrum"]
    assert [c.name for c in rec.search("*ER")] == ["Counter"]
    assert rec.search("x?z") == []


def test_events_header_and_periods(rec, expected):
    ev = rec.events
    assert [(e.type, e.time, e.text) for e in ev] == [tuple(e) for e in expected["events"]]
    assert ev[1].name == "keyboard" and ev[0].name == "storing start"
    frame = rec.events_frame()
    assert list(frame.columns) == ["type", "name", "time", "text"]
    assert frame["time"].tolist() == [e[1] for e in expected["events"]]
    assert rec.header == expected["header"]
    assert rec.storing_periods == [tuple(p) for p in expected["periods"]]


def test_streams_and_setup_document(rec):
    xml = rec.setup_xml
    assert "<Name>Ramp</Name>" in xml
    assert rec.stream("SETUP___").decode() == xml
    with pytest.raises(KeyError):
        rec.stream("NO_SUCH")
    assert "<Name>Ramp</Name>" in rec["Ramp"].xml
    assert rec["Ramp"].index_path == "Math;1;0"


def test_context_manager_closes(path):
    with qx.open(path) as r:
        ch = r["Ramp"]
    assert r.closed
    with pytest.raises(qx.ClosedError) as e:
        ch[0:3]
    assert e.value.status == 1 and isinstance(e.value, ValueError)
    for use in (lambda: r.channels, lambda: r.info, lambda: r.events, lambda: len(ch), lambda: r.setup_xml):
        with pytest.raises(qx.ClosedError):
            use()
    r.close()  # closing twice is harmless


def test_texts_cut_inside_a_character_still_list(data_dir):
    # The kit wrote a name of 50 "Ü" and a description of 100 "é" (two bytes
    # each); the reader keeps 99 and 199 bytes, so each ends with the first
    # byte of a character, which counts as Latin-1 ("Ã").
    with qx.open(data_dir / "texts.dat") as r:
        ch = r["\u00dc" * 49 + "\u00c3"]
        assert ch.description == "\u00e9" * 99 + "\u00c3"
        assert ch.index == 5 and len(r.channels) == 6


def test_array_axes(rec, kit):
    for name in ("Spectrum", "Ramp", "Phasor"):
        axes = rec[name].axes
        assert [(a.name, a.unit, a.size) for a in axes] == [(k["name"], k["unit"], k["size"])
                                                            for k in kit[name].get("axes", [])]
        for a, k in zip(axes, kit[name].get("axes", [])):
            np.testing.assert_array_equal(a.values, k["values"])
            assert a.labels == [f"{x:.1f}" for x in k["values"]]  # the axis's precision of 1
    assert rec["Spectrum"][0].shape == (rec["Spectrum"].axes[0].size,)


DEMO = os.environ.get("QXPY_DEMO", str(BUILD_DIR / "tools" / "qxdemo"))


@pytest.mark.skipif(not os.path.exists(DEMO), reason="the demo writer is not built (QX_BUILD_EXPORT=OFF)")
def test_all_channels_add_the_channels_of_no_list(tmp_path):
    subprocess.run([DEMO, str(tmp_path)], check=True, capture_output=True)
    for name in ("demo.dat", "demo.qaz"):
        with qx.open(tmp_path / name) as rec:
            every = rec.all_channels
            indexes = [c.index for c in every]
            assert indexes == sorted(set(indexes))
            assert [c for c in every if c.role == "listed"] == sorted(rec.channels, key=lambda c: c.index)
            others = {c.name: (c.role, c.list, c.kind) for c in every if c.role != "listed"}
            assert others == {
                "Operator": ("header entry", "header", "text"),
                "Test number": ("header entry", "header", "single value"),
                "Ambient temperature": ("header entry", "header", "single value"),
                "DI Port 1": ("digital port", "none", "synchronous"),
                "EngineStatus": ("CAN message", "none", "asynchronous"),
            }
            by_name = {c.name: c for c in every}
            # The port holds the bits that its bit channels decode.
            port = by_name["DI Port 1"][:].astype(np.int64)
            assert len(port) == len(rec["Brake switch"]) > 0
            np.testing.assert_array_equal((port >> 0) & 1, rec["Brake switch"][:])
            np.testing.assert_array_equal((port >> 1) & 1, rec["Door open"][:])
            np.testing.assert_array_equal(by_name["DI Port 1"].time[:], rec["Brake switch"].time[:])
            # A channel of no list pickles as its recording and index, as any channel.
            again = pickle.loads(pickle.dumps(by_name["DI Port 1"]))
            assert again.role == "digital port" and again[:5].tolist() == port[:5].tolist()
            # The header entries' values are the single values behind their texts.
            assert by_name["Test number"][:].tolist() == [42.0]
            assert by_name["Ambient temperature"][:].tolist() == [21.5]
            assert by_name["Operator"][:] == [rec.header["Operator"]]
            # An undecoded message is listed, and its read is refused as for any CAN channel.
            with pytest.raises(qx.CANIsNotSupportedError):
                by_name["EngineStatus"][:3]

"""Values of every channel kind against what the kit wrote: scaled and raw
reads, complex and array values, texts, payloads, single values, Python's
slice rules, chunks, absolute times, reduced values and what a read
delivered."""

import numpy as np
import pytest

import qxdatareader as qx
from conftest import kit_values

NUMERIC = ["Ramp", "Level", "Slow", "Counter", "Z", "Speed", "Spectrum", "Phasor"]


@pytest.mark.parametrize("name", NUMERIC)
def test_whole_channel_read(rec, kit, name):
    k = kit[name]
    ch = rec[name]
    t, v = ch.read()
    want = kit_values(k)
    np.testing.assert_array_equal(t, np.array(k["times"]))
    np.testing.assert_allclose(v, want, rtol=1e-12, atol=0)
    assert v.dtype == ch.dtype and v.shape == want.shape
    np.testing.assert_array_equal(ch[:], v)
    np.testing.assert_array_equal(ch.time[:], t)
    np.testing.assert_array_equal(ch.time_track(), t)


@pytest.mark.parametrize("name, dtype", [("Ramp", np.float32), ("Slow", np.int16), ("Counter", np.int32),
                                         ("Z", np.complex128)])
def test_raw_values_in_the_stored_type(rec, kit, name, dtype):
    k = kit[name]
    _, raw = rec[name].read(raw=True)
    assert raw.dtype == dtype
    want = np.array(k["raw_re"]) + 1j * np.array(k["raw_im"]) if "raw_re" in k else np.array(k["raw"])
    np.testing.assert_array_equal(raw, want.astype(dtype))


def test_text_binary_and_single_values(rec, kit):
    t, texts = rec["Note"].read()
    assert texts == kit["Note"]["texts"] and list(t) == kit["Note"]["times"]
    t, payloads = rec["Frames"].read()
    assert payloads == [bytes.fromhex(h) for h in kit["Frames"]["payloads"]]
    assert all(isinstance(p, bytes) for p in payloads)
    np.testing.assert_array_equal(t, kit["Frames"]["times"])
    assert rec["Frames"][1:] == payloads[1:]
    time, value = rec["Gain"].read()
    assert (time, value) == (kit["Gain"]["time"], kit["Gain"]["value"])
    assert rec["Gain"][0] == value and len(rec["Gain"]) == 1



@pytest.mark.parametrize("name", ["Log/1", "Remarks"])
def test_text_channels_with_many_values(data_dir, expected, name):
    # A synchronous text channel (one character per value) and an
    # asynchronous one (a text of the array size per value) with many values
    # over two storing periods, against what the kit stored.
    k = {c["name"]: c for c in expected["text_channels"]}[name]
    with qx.open(data_dir / "texts.dat") as r:
        ch = r[name]
        assert ch.kind == "text" and ch.index == k["index"]
        assert len(ch) == len(k["texts"]) > 1
        t, texts = ch.read()
        assert texts == k["texts"] and all(isinstance(x, str) for x in texts)
        np.testing.assert_array_equal(t, k["times"])
        assert ch[:] == k["texts"] and ch[1:4] == k["texts"][1:4] and ch[-1] == k["texts"][-1]
        np.testing.assert_array_equal(ch.time[2:], k["times"][2:])
        pieces = list(ch.chunks(3))
        assert [len(v) for _, v in pieces[:-1]] == [3] * (len(pieces) - 1)
        assert sum((v for _, v in pieces), []) == k["texts"]
        np.testing.assert_array_equal(np.concatenate([p for p, _ in pieces]), k["times"])
        t, part = ch.read(start=2, count=2)
        assert part == k["texts"][2:4] and list(t) == k["times"][2:4]


SLICES = [
    slice(None), slice(10, 20), slice(-5, None), slice(-3000, 4), slice(2500, 9999), slice(1020, 1030),
    slice(None, None, 7), slice(3, 50, 4), slice(None, None, -1), slice(20, 10, -3), slice(-1, -10, -2),
    slice(5, 5), slice(30, 10), slice(9999, None), slice(-1, None), slice(None, -2550),
]


@pytest.mark.parametrize("key", SLICES, ids=str)
def test_slices_follow_python_rules(rec, kit, key):
    values = kit_values(kit["Ramp"])
    times = np.array(kit["Ramp"]["times"])
    ch = rec["Ramp"]
    got = ch[key]
    np.testing.assert_array_equal(got, values[key])
    np.testing.assert_array_equal(ch.time[key], times[key])
    assert got.dtype == np.float64


def test_integer_indexing(rec, kit):
    values = kit_values(kit["Ramp"])
    ch = rec["Ramp"]
    n = len(values)
    for i in (0, 1, 1023, 1024, n - 1, -1, -n):
        assert ch[i] == values[i]
        assert ch.time[i] == kit["Ramp"]["times"][i]
    for i in (n, -n - 1, 10**12):
        with pytest.raises(IndexError):
            ch[i]
    with pytest.raises(TypeError):
        ch["3"]
    with pytest.raises(ValueError):
        ch[::0]
    spectrum = rec["Spectrum"]
    np.testing.assert_array_equal(spectrum[2], kit_values(kit["Spectrum"])[2])


@pytest.mark.parametrize("size", [1, 100, 1023, 1024, 2559, 5000])
def test_chunks_cover_the_channel_once(rec, kit, size):
    parts = list(rec["Ramp"].chunks(size))
    assert all(len(v) <= size and len(t) == len(v) for t, v in parts)
    assert all(len(v) > 0 for _, v in parts)
    np.testing.assert_array_equal(np.concatenate([v for _, v in parts]), kit_values(kit["Ramp"]))
    np.testing.assert_array_equal(np.concatenate([t for t, _ in parts]), kit["Ramp"]["times"])


def test_read_ranges(rec, kit):
    values = kit_values(kit["Speed"])
    ch = rec["Speed"]
    t, v = ch.read(start=10, count=5)
    np.testing.assert_array_equal(v, values[10:15])
    np.testing.assert_array_equal(t, kit["Speed"]["times"][10:15])
    # A negative start counts back from the channel's count; the read then
    # runs to the end, past the count (the value at the storing stop).
    _, v = ch.read(start=-3)
    np.testing.assert_array_equal(v, values[len(ch) - 3:])
    _, v = ch.read(start=len(values) + 10, count=4)
    assert v.shape == (0,)
    with pytest.raises(ValueError):
        next(ch.chunks(0))


def test_absolute_time_track(rec, kit, expected):
    abs_t = rec["Slow"].time_track(absolute=True)
    assert abs_t.dtype == np.dtype("datetime64[ns]")
    start = np.datetime64("2025-12-09T12:00:00", "ns")
    want = start + (np.array(kit["Slow"]["times"]) * 1e9).round().astype("timedelta64[ns]")
    np.testing.assert_array_equal(abs_t, want)


def test_reduced_values(rec, kit):
    k = kit["Level"]["reduced"]
    red = rec["Level"].reduced()
    assert red.dtype.names == ("time", "min", "max", "ave", "rms")
    for field in red.dtype.names:
        np.testing.assert_array_equal(red[field], k[field], err_msg=field)
    np.testing.assert_array_equal(rec["Level"].reduced(start=3, count=4)["min"], k["min"][3:7])
    assert len(rec["Level"].reduced(start=len(k["min"]) - 1, count=10)) == 1


def test_reduced_block_of_several_channels(rec, kit):
    k = kit["Level"]["reduced"]
    block = rec.reduced(["Level", "Ramp", "Level"], level=0, start=2, count=5)
    assert block.shape == (3, 5)
    np.testing.assert_array_equal(block[0]["max"], k["max"][2:7])
    np.testing.assert_array_equal(block[2]["ave"], k["ave"][2:7])
    np.testing.assert_array_equal(block[1]["time"], k["time"][2:7])
    assert rec.reduced(["Level", "Ramp"]).shape == (2, len(k["min"]))


@pytest.mark.parametrize("level", [0, 1, 2])
def test_reduced_values_at_every_level_need_no_count(data_dir, expected, level):
    chans = expected["level_channels"]
    names = [c["name"] for c in chans]
    n = chans[0]["levels"][level]["count"]
    with qx.open(data_dir / "levels.dat") as r:
        block = r.reduced(names, level=level)
        assert block.shape == (2, n)
        np.testing.assert_array_equal(block, r.reduced(names, level=level, count=n))
        for row, c in zip(block, chans):
            k = c["levels"][level]
            for field in ("time", "min", "max", "ave", "rms"):
                np.testing.assert_array_equal(row[field], k[field], err_msg=f"{c['name']} {field}")
            np.testing.assert_array_equal(r[c["name"]].reduced(level=level), row)
        # From a start on, and a count beyond what is held.
        np.testing.assert_array_equal(r.reduced(names, level=level, start=n - 2), block[:, n - 2:])
        np.testing.assert_array_equal(r[names[1]].reduced(start=1, count=n + 5, level=level), block[1, 1:])
        with pytest.raises(qx.InvalidIBLevelError):
            r.reduced(names, level=3)


def test_a_read_returns_what_the_library_delivered(rec, kit):
    # The own-stream channel's second period starts between multiples of its
    # divider: its stream holds one value less than the library's count says.
    # The sequence is what the reads deliver: len() and negative indexes too.
    own = rec["Own"]
    counted = len(kit["Own"]["times"])
    assert rec._r.sample_count(own.index) == counted  # the count itself is unchanged
    t, v = own.read()
    assert len(v) == counted - 1 and len(t) == len(v) == len(own) == len(own[:])
    assert own[-1] == v[-1] and own[len(own) - 1] == v[-1] and own.time[-1] == t[-1]
    with pytest.raises(IndexError):
        own[len(own)]
    first_period = [x for x in kit["Own"]["times"] if x < 1.0]
    np.testing.assert_array_equal(t[: len(first_period)], first_period)
    np.testing.assert_array_equal(np.concatenate([c for _, c in own.chunks(100)]), v)
    # The asynchronous value exactly at the last storing stop is read but not
    # counted by the library; the sequence holds it.
    speed = rec["Speed"]
    k = kit["Speed"]
    assert k["times"][-1] == k["stop_time"]
    assert rec._r.sample_count(speed.index) == len(k["times"]) - 1
    assert len(speed) == len(k["times"]) == len(speed[:])
    t, v = speed.read()
    np.testing.assert_array_equal(t, k["times"])
    np.testing.assert_allclose(v, kit_values(k), rtol=1e-12, atol=0)
    # Negative indexes count back from the end of the delivered values.
    assert speed[-1] == kit_values(k)[-1] and speed.time[-1] == k["stop_time"]
    assert speed[-1:].tolist() == kit_values(k)[-1:].tolist()
    assert speed[-2:-1].tolist() == [kit_values(k)[-2]]
    np.testing.assert_array_equal(speed[::-1], v[::-1])
    np.testing.assert_array_equal(np.concatenate([c for _, c in speed.chunks(10)]), v)


def test_long_reads_go_in_pieces_into_one_array(rec, kit, monkeypatch):
    # Reads longer than one library call can take fill the same array piece
    # by piece; a piece that comes back short ends the read.
    from qxdatareader import _channel
    monkeypatch.setattr(_channel, "_MAX_READ", 100)
    np.testing.assert_array_equal(rec["Ramp"][:], kit_values(kit["Ramp"]))
    np.testing.assert_array_equal(rec["Ramp"].time[5:1234], kit["Ramp"]["times"][5:1234])
    t, v = rec["Own"].read()
    assert len(v) == len(kit["Own"]["times"]) - 1 and len(t) == len(v)
    np.testing.assert_array_equal(rec["Speed"].read()[0], kit["Speed"]["times"])

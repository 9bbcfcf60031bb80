"""Converting recordings with rec.to_hdf5 and rec.to_mat: every channel kind
read back (h5py, scipy.io.loadmat, h5py for MAT 7.3) and compared with what
the recording itself returns; failures leave no file behind."""

import _thread
import os
import threading
import time
from datetime import datetime

import h5py
import numpy as np
import pytest
import scipy.io

import qxdatareader as qx

RECORDINGS = ["kinds.dat", "kinds.qaz", "texts.dat"]


def expected_of(ch, raw):
    """(times, values) the recording's whole-channel read returns: every
    value the library delivers, which can be more than len(ch) (a value at a
    storing stop) or fewer (a channel in a stream of its own)."""
    if ch.kind == "single value":
        t, v = ch.read(raw=raw)
        return np.array([t]), np.array([v])
    if ch.kind in ("text", "binary"):
        return ch.read()
    return ch.read(raw=raw)


def assert_same(ch, times, values, raw, rows):
    """The file's times and values against the recording's, value for value,
    and no row more or less."""
    want_t, want_v = expected_of(ch, raw)
    n = len(want_t)
    assert rows == n, ch.name
    np.testing.assert_array_equal(times[:n], want_t, err_msg=ch.name)
    if ch.kind in ("text", "binary"):
        assert list(values[:n]) == list(want_v), ch.name
        return
    got = np.asarray(values)[:n]
    if ch.is_array:
        assert got.shape == (n, ch.array_size), ch.name
    if raw and not ch.is_complex:
        assert got.dtype == ch.raw_dtype, ch.name
    np.testing.assert_array_equal(got, want_v, err_msg=ch.name)


# ---- reading an HDF5 export -------------------------------------------------

def h5_channel(f, ch):
    groups = [g for g in f["channels"].values() if g.attrs["name"] == ch.name and g.attrs["index"] == ch.index]
    assert len(groups) == 1, ch.name
    return groups[0]


def h5_values(ch, ds):
    if ch.kind == "text":
        return [x.decode("utf-8") for x in ds[()]]
    if ch.kind == "binary":
        return [bytes(x) for x in ds[()]]
    v = ds[()]
    if ch.is_complex:
        return v["re"] + 1j * v["im"]
    return v


# ---- reading a MAT export -------------------------------------------------

def mat5_text(x):
    return "" if isinstance(x, np.ndarray) and x.size == 0 else str(x)


def mat5_channels(path):
    """The file's variables and its identifiers in channel order, each with
    the channel name it stands for."""
    # Characters are stored as UTF-16 code units, as MATLAB reads them;
    # scipy decodes them with the system's codec unless told otherwise.
    m = scipy.io.loadmat(path, simplify_cells=True, uint16_codec="utf-16-le")
    return m, [(k, mat5_text(v)) for k, v in m["channel_names"].items()]


def mat5_values(ch, st):
    v = st["values"]
    if ch.kind == "text":
        return [mat5_text(x) for x in (v if isinstance(v, (list, np.ndarray)) and not isinstance(v, str) else [v])]
    if ch.kind == "binary":
        items = list(v) if isinstance(v, (list, np.ndarray)) and getattr(v, "dtype", None) == object else [v]
        return [np.atleast_1d(x).astype(np.uint8).tobytes() for x in items]
    return np.asarray(v).reshape((-1, ch.array_size) if ch.is_array else (-1,))


def mat73_text(f, ds):
    if ds.attrs.get("MATLAB_empty", 0):
        return ""
    return np.asarray(ds[()], dtype="<u2").tobytes().decode("utf-16-le")


def mat73_values(f, ch, ds):
    if ch.kind in ("text", "binary"):
        refs = ds[()].ravel()
        if ch.kind == "text":
            return [mat73_text(f, f[r]) for r in refs]
        return [b"" if f[r].attrs.get("MATLAB_empty", 0) else np.asarray(f[r][()], np.uint8).tobytes() for r in refs]
    if ds.attrs.get("MATLAB_empty", 0):
        return np.zeros((0, ch.array_size) if ch.is_array else 0)
    v = ds[()].T  # MATLAB stores columns first
    if ch.is_complex:
        v = v["real"] + 1j * v["imag"]
    return v.reshape((-1, ch.array_size) if ch.is_array else (-1,))


def read_back(form, out, rec, raw):
    """Checks every channel of an export against the recording; returns the
    number of channels the file holds."""
    if form == "hdf5":
        with h5py.File(out, "r") as f:
            for ch in rec.channels:
                g = h5_channel(f, ch)
                assert (g.attrs["unit"], g.attrs["description"]) == (ch.unit, ch.description)
                assert (g.attrs["scale"], g.attrs["offset"]) == (ch.scale, ch.offset)
                if ch.list == "channel":
                    assert g.attrs["rate"] == ch.rate, ch.name
                assert_same(ch, g["time"][()], h5_values(ch, g["values"]), raw, len(g["values"]))
            return len(f["channels"])
    if form == "mat5":
        m, ids = mat5_channels(out)
        assert [n for _, n in ids] == [c.name for c in rec.channels]
        for (key, _), ch in zip(ids, rec.channels):
            st = m[key]
            assert st["name"] == ch.name
            assert (mat5_text(st["unit"]), mat5_text(st["description"])) == (ch.unit, ch.description)
            values = mat5_values(ch, st)
            assert_same(ch, np.atleast_1d(st["time"]), values, raw, len(values))
        return len(ids)
    with h5py.File(out, "r") as f:
        names = f["channel_names"]
        ids = [b"".join(k).decode() for k in names.attrs["MATLAB_fields"]]
        assert [mat73_text(f, names[k]) for k in ids] == [c.name for c in rec.channels]
        for key, ch in zip(ids, rec.channels):
            st = f[key]
            assert mat73_text(f, st["name"]) == ch.name
            assert (mat73_text(f, st["unit"]), mat73_text(f, st["description"])) == (ch.unit, ch.description)
            values = mat73_values(f, ch, st["values"])
            assert_same(ch, st["time"][()].ravel(), values, raw, len(values))
        return len(ids)


@pytest.mark.parametrize("form, raw", [("hdf5", False), ("hdf5", True), ("mat5", False), ("mat5", True),
                                       ("mat73", False)])
@pytest.mark.parametrize("name", RECORDINGS)
def test_every_channel_reads_back_as_the_recording_gives_it(data_dir, tmp_path, name, form, raw):
    out = tmp_path / ("out.h5" if form == "hdf5" else "out.mat")
    calls = []
    with qx.open(data_dir / name) as rec:
        if form == "hdf5":
            stats = rec.to_hdf5(out, raw=raw, chunk=7, progress=lambda d, t: calls.append((d, t)))
        else:
            stats = rec.to_mat(out, raw=raw, version="7.3" if form == "mat73" else "5",
                               progress=lambda d, t: calls.append((d, t)))
        assert stats.path == str(out) and stats.channels == len(rec.channels)
        assert read_back(form, out, rec, raw) == len(rec.channels)
        total = calls[-1][1]
        assert [d for d, _ in calls] == sorted({d for d, _ in calls}) and calls[-1][0] == total
        assert {t for _, t in calls} == {total}
    with open(out, "rb") as f:
        head = f.read(10)
    assert head.startswith({"hdf5": b"\x89HDF\r\n\x1a\n", "mat5": b"MATLAB 5.0", "mat73": b"MATLAB 7.3"}[form])
    assert os.listdir(tmp_path) == [out.name]


def test_hdf5_measurement_events_header_and_a_channel_subset(data_dir, tmp_path):
    out = tmp_path / "part.h5"
    with qx.open(data_dir / "kinds.dat") as rec:
        stats = rec.to_hdf5(out, ["Speed", rec["Z"], rec["Ramp"].index], compress=False)
        assert stats.channels == 3
        with h5py.File(out, "r") as f:
            a = f.attrs
            assert a["source_file"] == rec.path and a["sample_rate"] == rec.info.sample_rate
            assert a["start_measure_time_days"] == rec.info.start_days and a["duration_s"] == rec.info.duration
            assert datetime.fromisoformat(a["start_measure_time"].replace("Z", "+00:00")) == rec.start_time
            assert sorted(g.attrs["name"] for g in f["channels"].values()) == ["Ramp", "Speed", "Z"]
            assert all(ds.compression is None for g in f["channels"].values() for ds in g.values()
                       if isinstance(ds, h5py.Dataset))
            ev = f["events"][()]
            assert [(int(e["type"]), float(e["time"]), e["text"].decode()) for e in ev] == \
                [(e.type, e.time, e.text) for e in rec.events]
            assert {h["name"].decode(): h["text"].decode() for h in f["header"][()]} == rec.header
        rec.to_hdf5(tmp_path / "packed.h5", ["Ramp"])
        with h5py.File(tmp_path / "packed.h5", "r") as f:
            assert f["channels/Ramp/values"].compression == "gzip"
        rec.to_mat(tmp_path / "plain.mat", ["Ramp"], compress=False)
        rec.to_mat(tmp_path / "packed.mat", ["Ramp"])
        assert (tmp_path / "plain.mat").stat().st_size > 2 * (tmp_path / "packed.mat").stat().st_size
        plain, packed = (scipy.io.loadmat(tmp_path / n, simplify_cells=True)["Ramp"]["values"]
                         for n in ("plain.mat", "packed.mat"))
        np.testing.assert_array_equal(plain, packed)


def test_names_that_must_change_keep_the_original(data_dir, tmp_path):
    with qx.open(data_dir / "texts.dat") as rec:
        rec.to_hdf5(tmp_path / "t.h5")
        rec.to_mat(tmp_path / "t.mat")
        twins = [c for c in rec.channels if c.name == "Twin"]
        with h5py.File(tmp_path / "t.h5", "r") as f:
            groups = {k: g.attrs["name"] for k, g in f["channels"].items()}
            assert len(groups) == len(rec.channels) and "/" not in "".join(groups)
            assert sorted(groups.values()) == sorted(c.name for c in rec.channels)
            # The second "Twin" is chosen by its index, so both are written.
            for ch in twins:
                np.testing.assert_array_equal(h5_channel(f, ch)["values"][()], ch[:])
        m, ids = mat5_channels(tmp_path / "t.mat")
        assert all(k.isidentifier() and len(k) <= 63 for k, _ in ids) and len({k for k, _ in ids}) == len(ids)
        by_name = {n: m[k] for k, n in ids}
        assert mat5_text(by_name["Log/1"]["unit"]) == "\u00b0C" and mat5_text(by_name["Remarks"]["unit"]) == "\u00b5m/m"
        rec.to_hdf5(tmp_path / "twin.h5", [twins[1]])
        with h5py.File(tmp_path / "twin.h5", "r") as f:
            (g,) = f["channels"].values()
            assert g.attrs["index"] == twins[1].index


def test_reduced_values_at_a_level(data_dir, tmp_path, expected):
    names = [c["name"] for c in expected["level_channels"]]
    with qx.open(data_dir / "levels.dat") as rec:
        for level in (0, 1, 2):
            out = tmp_path / f"r{level}.h5"
            rec.to_hdf5(out, reduced=level, chunk=4)
            with h5py.File(out, "r") as f:
                for c in expected["level_channels"]:
                    ds = f["reduced"][c["name"]]
                    assert ds.attrs["level"] == level and len(ds) == c["levels"][level]["count"]
                    want = rec[c["name"]].reduced(level=level)
                    for field in ("time", "min", "max", "ave", "rms"):
                        np.testing.assert_array_equal(ds[field], want[field])
                        np.testing.assert_array_equal(ds[field], c["levels"][level][field])
        files = sorted(os.listdir(tmp_path))
        with pytest.raises(qx.ExportError):
            rec.to_hdf5(tmp_path / "r3.h5", names, reduced=3)
        with pytest.raises(ValueError):
            rec.to_hdf5(tmp_path / "r6.h5", reduced=6)
        assert sorted(os.listdir(tmp_path)) == files


class Stop(Exception):
    pass


def _raise_on_second_call():
    calls = []

    def progress(done, total):
        calls.append(done)
        if len(calls) == 2:
            raise Stop("stopped by the callback")
    return progress


FAILURES = [
    # (what, call, exception)
    ("missing folder h5", lambda r, d: r.to_hdf5(d / "no" / "x.h5"), qx.ExportError),
    ("missing folder mat", lambda r, d: r.to_mat(d / "no" / "x.mat"), qx.ExportError),
    ("callback raises h5", lambda r, d: r.to_hdf5(d / "x.h5", chunk=5, progress=_raise_on_second_call()), Stop),
    ("callback raises mat", lambda r, d: r.to_mat(d / "x.mat", progress=_raise_on_second_call()), Stop),
    ("callback raises mat 7.3", lambda r, d: r.to_mat(d / "x.mat", version="7.3", progress=_raise_on_second_call()),
     Stop),
    ("callback reads the recording",
     lambda r, d: r.to_hdf5(d / "x.h5", progress=lambda done, total: r["Ramp"][:3]), qx.GeneralFailureError),
    ("unknown channel", lambda r, d: r.to_hdf5(d / "x.h5", ["Ramp", "nope"]), KeyError),
    ("unknown MAT version", lambda r, d: r.to_mat(d / "x.mat", version="4"), ValueError),
]


@pytest.mark.parametrize("what, call, exc", FAILURES, ids=[f[0] for f in FAILURES])
def test_a_failed_export_leaves_no_file_and_raises(data_dir, tmp_path, what, call, exc):
    with qx.open(data_dir / "kinds.dat") as rec:
        with pytest.raises(exc) as e:
            call(rec, tmp_path)
        assert os.listdir(tmp_path) == []
        if exc is qx.ExportError:
            assert isinstance(e.value, OSError) and e.value.filename == e.value.path
            assert str(tmp_path / "no") in e.value.filename
        if exc is Stop:
            assert str(e.value) == "stopped by the callback"
        # The recording is still usable after the failure.
        assert len(rec["Ramp"][:10]) == 10


def test_a_failed_export_keeps_an_existing_file(data_dir, tmp_path):
    out = tmp_path / "old.h5"
    out.write_bytes(b"earlier export")
    with qx.open(data_dir / "kinds.dat") as rec:
        with pytest.raises(Stop):
            rec.to_hdf5(out, chunk=5, progress=_raise_on_second_call())
        assert out.read_bytes() == b"earlier export" and os.listdir(tmp_path) == ["old.h5"]
        rec.to_hdf5(out)
    with h5py.File(out, "r") as f:
        assert len(f["channels"]) == 12


def test_export_releases_the_gil(data_dir, tmp_path):
    # While the main thread converts two channels of 2 million values without
    # a callback, another thread keeps running Python code.
    with qx.open(data_dir / "long.dat") as rec:
        stop = threading.Event()
        ticks = [0]

        def spin():
            while not stop.is_set():
                ticks[0] += 1

        t = threading.Thread(target=spin)
        t.start()
        before = ticks[0]
        rec.to_hdf5(tmp_path / "long.h5", compress=False)
        during = ticks[0] - before
        stop.set()
        t.join()
    assert during > 1000


def test_ctrl_c_stops_an_export_without_a_callback(data_dir, tmp_path):
    # Once the temporary output exists the export is under way; the
    # interrupt then takes effect between two of its chunks.
    def interrupt_when_writing():
        deadline = time.monotonic() + 60
        while not any(n.startswith(".long.h5.tmp-") for n in os.listdir(tmp_path)):
            if time.monotonic() > deadline:
                return
            time.sleep(0.0005)
        _thread.interrupt_main()

    with qx.open(data_dir / "long.dat") as rec:
        t = threading.Thread(target=interrupt_when_writing)
        t.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                rec.to_hdf5(tmp_path / "long.h5", chunk=500)
        finally:
            t.join()
        assert os.listdir(tmp_path) == []


def test_channels_that_cannot_be_decoded_are_left_out_and_named(data_dir, tmp_path):
    import warnings
    with qx.open(data_dir / "can.dat") as rec:
        assert [c.name for c in rec.channels] == ["Plain", "Sig"]
        with pytest.raises(qx.CANIsNotSupportedError):
            rec["Sig"][:]
        h5 = tmp_path / "can.h5"
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            stats = rec.to_hdf5(h5)
        assert stats.skipped == ("Sig: Feature or operation not supported on CAN channel",)
        assert stats.channels == 1 and stats.values == len(rec["Plain"])
        assert any("left out" in str(w.message) and "Sig" in str(w.message) for w in seen)
        with h5py.File(h5, "r") as f:
            assert [g.attrs["name"] for g in f["channels"].values()] == ["Plain"]
            np.testing.assert_array_equal(f["channels"]["Plain"]["values"][:], rec["Plain"][:])
            assert f.attrs["skipped_channels"].splitlines() == list(stats.skipped)
            assert "CAN" in f.attrs["skipped_channels"]
        mat = tmp_path / "can.mat"
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            stats = rec.to_mat(mat)
        info = scipy.io.loadmat(mat, simplify_cells=True)["info"]
        skipped = info["skipped_channels"]
        assert list(np.atleast_1d(skipped)) == list(stats.skipped)
        csv = tmp_path / "can.csv"
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            stats = rec.to_csv(csv)
        assert stats.skipped == ("Sig: Feature or operation not supported on CAN channel",)
        assert csv.read_text().splitlines()[0] == "time,Plain"
        for convert, out in ((rec.to_hdf5, tmp_path / "strict.h5"), (rec.to_mat, tmp_path / "strict.mat"),
                             (rec.to_csv, tmp_path / "strict.csv")):
            with pytest.raises(qx.CANIsNotSupportedError):
                convert(out, strict=True)
            assert not out.exists()

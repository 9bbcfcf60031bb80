"""Many recordings over a Dask cluster of worker processes: the catalogue,
channel frames and reductions equal a plain sequential loop with the
package, damaged files show with their status, and large recordings split
into partitions that join exactly."""

import math
import os
import subprocess
import sys
from datetime import datetime, timedelta, timezone

import numpy as np
import pandas as pd
import pytest

from conftest import BUILD_DIR

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("dask.distributed")

import qxdatareader as qx  # noqa: E402
import qxdatareader.dask as qxd  # noqa: E402

MANY = os.environ.get("QXPY_MANY", str(BUILD_DIR / "python" / "tests" / "qxpy_many"))
COUNT = 22
POSITIONS = 6000


CUT = "cut_000.dat"   # recording 0 again, its data blocks ending after 20 of 60
CUT_BLOCKS = 20


def kit_number(path):
    """The recording number qxpy_many gave the file, None for the damaged ones."""
    stem = os.path.basename(path).split(".")[0]
    return int(stem.split("_")[1]) if stem.startswith(("run_", "cut_")) else None


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    d = tmp_path_factory.mktemp("many")
    subprocess.run([MANY, str(d), str(COUNT), str(POSITIONS)], check=True)
    # A recording whose end was lost (it opens and holds less than its setup
    # describes), a copy of a complete file cut in the middle, and a file that
    # is no data file.
    subprocess.run([MANY, str(d), "1", str(POSITIONS), "cut", str(CUT_BLOCKS)], check=True)
    data = (d / "run_002.dat").read_bytes()
    (d / "truncated.dat").write_bytes(data[: len(data) // 2])
    (d / "corrupt.qaz").write_bytes(b"PK\x03\x04" + bytes(range(256)) * 8)
    (d / "notes.txt").write_text("not a recording")
    return d


@pytest.fixture(scope="module")
def big(tmp_path_factory):
    """One recording with two storing periods, large against a small partition bound."""
    d = tmp_path_factory.mktemp("big")
    subprocess.run([MANY, str(d), "1", "120000", "big"], check=True)
    return d / "big_000.dat"


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
    c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()


def files_of(folder):
    return qxd.expand_paths(folder)


def test_paths_from_directory_glob_and_list(folder):
    files = files_of(folder)
    names = [os.path.basename(f) for f in files]
    assert len(files) == COUNT + 3 and "notes.txt" not in names
    assert names == sorted(names)
    assert qxd.expand_paths(str(folder / "run_*.qaz")) == [f for f in files if f.endswith(".qaz")
                                                            and "run_" in f]
    assert qxd.expand_paths([folder / "run_001.qaz", str(folder / "nothing.dat")]) == [
        str(folder / "run_001.qaz"), str(folder / "nothing.dat")]


# ---- sequential loops with the package ---------------------------------------

def sequential_catalogue(files):
    rows = []
    for p in files:
        try:
            with qx.open(p) as rec:
                rows.append((p, "ok", 0, rec.info.start_time, rec.duration, rec.sample_rate, len(rec.channels),
                             len(rec.events), len(rec.storing_periods)))
        except qx.Error as e:
            rows.append((p, "error", e.status, None, None, None, None, None, None))
    return rows


def test_catalogue_equals_a_sequential_loop(client, folder):
    files = files_of(folder)
    frame = qxd.catalogue(folder, files_per_partition=5)
    assert frame.npartitions == math.ceil(len(files) / 5)
    cat = frame.compute()
    assert list(cat.dtypes) == list(frame._meta.dtypes)
    assert cat["path"].tolist() == files
    got = list(zip(cat["path"], cat["status"], cat["error_status"], cat["start_time"], cat["duration"],
                   cat["sample_rate"], cat["channel_count"], cat["event_count"], cat["storing_periods"]))
    for g, s in zip(got, sequential_catalogue(files)):
        if s[1] == "ok":
            assert g == s
        else:
            assert g[:3] == s[:3] and pd.isna(g[3]) and all(pd.isna(x) for x in g[4:])
    # What the kit wrote: start an hour later per number, two storing periods
    # every third recording, "B" missing every fifth and "S" every fourth.
    ok = cat[cat["status"] == "ok"]
    assert len(ok) == COUNT + 1
    for row in ok.itertuples():
        i = kit_number(row.path)
        assert row.start_time == datetime(2025, 12, 9, 12, tzinfo=timezone.utc) + timedelta(hours=i)
        assert row.container == ("multi-stream" if row.path.endswith(".dat") else "zip")
        if row.path.endswith(CUT):
            assert row.duration == CUT_BLOCKS * 100 / 1000  # what its data blocks hold
        else:
            assert row.storing_periods == (2 if i % 3 == 0 else 1)
        assert row.channel_count == 4 - (i % 5 == 4) - (i % 4 == 3)
        assert row.sample_rate == 1000.0 and row.size == os.path.getsize(row.path)
    bad = cat[cat["status"] != "ok"].set_index(cat[cat["status"] != "ok"]["path"].map(os.path.basename))
    assert set(bad.index) == {"truncated.dat", "corrupt.qaz"}
    assert (bad["error_status"] > 0).all() and (bad["message"] != "").all()


def test_channel_catalogue(client, folder):
    cat = qxd.catalogue(folder, by="channel").compute()
    for p in files_of(folder):
        rows = cat[cat["path"] == p]
        try:
            with qx.open(p) as rec:
                expect = [(c.name, c.index, c.unit, c.kind, c.rate, len(c)) for c in rec.channels]
        except qx.Error as e:
            assert rows["status"].tolist() == ["error"] and rows["error_status"].tolist() == [e.status]
            continue
        assert list(zip(rows["channel"], rows["index"], rows["unit"], rows["kind"], rows["rate"],
                        rows["samples"])) == expect
    ok = cat[cat["status"] == "ok"]
    assert set(ok["channel"]) == {"A", "B", "C", "S"}
    assert (ok[ok["channel"] == "C"]["rate"] == 250.0).all()
    with pytest.raises(ValueError):
        qxd.catalogue(folder, by="file")


# ---- channel frames ------------------------------------------------------------

def sequential_frame(files, channels, raster):
    parts = []
    for p in files:
        try:
            rec = qx.open(p)
        except qx.Error:
            continue
        with rec:
            present = [c for c in channels if c in rec]
            df = rec.to_dataframe(present, raster=raster)
            out = pd.DataFrame({"path": p, "time": df.index.to_numpy()})
            for c in channels:
                out[c] = df[c].to_numpy() if c in present else np.nan
            parts.append(out)
    return pd.concat(parts, ignore_index=True)


def assert_same_rows(frame, expected, channels):
    got = frame.compute().reset_index(drop=True)
    assert list(got.columns) == ["path", "time", "time_utc"] + list(channels)
    assert list(got.dtypes) == list(frame._meta.dtypes)
    pd.testing.assert_frame_equal(got.drop(columns="time_utc"), expected, check_dtype=False)
    return got


@pytest.mark.parametrize("channels, raster", [
    (["A", "B"], None),             # one time base; "B" missing in some recordings
    (["C"], None),                  # a quarter of the rate
    (["A", "C", "S"], 0.05),        # mixed rates and an asynchronous channel on a grid
    (["S", "B"], 0.25),
])
def test_read_channels_equals_a_sequential_loop(client, folder, channels, raster):
    files = files_of(folder)
    with pytest.warns(UserWarning, match="2 of 25 recordings do not open"):
        frame, report = qxd.read_channels(folder, channels, raster=raster, report=True)
    got = assert_same_rows(frame, sequential_frame(files, channels, raster), channels)
    # Absolute times: the start of the measurement plus the seconds.
    start = {p: qx.open(p).info.start_time for p in got["path"].unique()}
    first = got.groupby("path", sort=False).head(1)
    for row in first.itertuples():
        assert row.time_utc == pd.Timestamp(start[row.path] + timedelta(seconds=row.time))
    # The report: damaged files with their status, every recording lacking a channel.
    rep = report.set_index("path")
    assert (rep.loc[[str(folder / "truncated.dat"), str(folder / "corrupt.qaz")], "status"] == "error").all()
    for p in files:
        i = kit_number(p)
        if i is None:
            continue
        lacking = [c for c in channels if (c == "B" and i % 5 == 4) or (c == "S" and i % 4 == 3)]
        assert rep.loc[p, "missing"] == lacking and rep.loc[p, "status"] == "ok"
        if lacking == channels:
            assert rep.loc[p, "partitions"] == 0


def test_read_channels_refusals(client, folder):
    with pytest.raises(ValueError, match="raster"):
        qxd.read_channels(folder, ["A", "C"])        # different time bases without a grid
    for bad in ({"raster": 0}, {"raster": -1.0}, {"partition_bytes": 0}):
        with pytest.raises(ValueError):
            qxd.read_channels(folder, ["A"], **bad)
    with pytest.raises(ValueError):
        qxd.read_channels(folder, [])


@pytest.mark.parametrize("channels, raster, bound", [
    (["A", "B"], None, 400_000),
    (["S"], None, 8_000),
    (["A", "C", "S"], 0.01, 100_000),
])
def test_large_recording_splits_into_pieces_that_join_exactly(client, big, channels, raster, bound):
    frame, report = qxd.read_channels(big, channels, raster=raster, partition_bytes=bound, report=True)
    got = assert_same_rows(frame, sequential_frame([str(big)], channels, raster), channels)
    parts = report["partitions"].iloc[0]
    assert frame.npartitions == parts and parts > 1
    sizes = [len(p) for p in dask_partitions(frame)]
    assert sum(sizes) == len(got) and max(sizes) * 8 * (3 + len(channels)) <= bound
    assert got["time"].is_monotonic_increasing and not got["time"].duplicated().any()


def dask_partitions(frame):
    import dask
    return dask.compute(*frame.to_delayed())


# ---- reductions ----------------------------------------------------------------

def sequential_reduce(path, name, source):
    """(source, count, min, max, ave, rms) with the package's plain reads."""
    with qx.open(path) as rec:
        ch = rec[name]
        red = ch.reduced()
        if source != "samples" and len(red):
            return ("statistics", len(red), red["min"].min(), red["max"].max(), red["ave"].mean(),
                    math.sqrt(np.mean(red["rms"] ** 2)))
        v = np.asarray(ch[:], dtype=np.float64)
        return ("samples", len(v), v.min(), v.max(), v.mean(), math.sqrt(np.mean(v * v)))


@pytest.mark.parametrize("source", ["auto", "samples"])
def test_reduce_equals_a_sequential_loop(client, folder, source):
    channels = ["A", "B", "S"]
    frame = qxd.reduce(folder, channels, source=source, partition_bytes=64 * 1024)
    got = frame.compute()
    assert list(got.dtypes) == list(frame._meta.dtypes)
    files = files_of(folder)
    assert len(got) == len(files) * len(channels)
    for row in got.itertuples():
        i = kit_number(row.path)
        if i is None:
            assert row.status == "error" and row.error_status > 0
            continue
        if (row.channel == "B" and i % 5 == 4) or (row.channel == "S" and i % 4 == 3):
            assert row.status == "missing" and np.isnan(row.max)
            continue
        assert row.status == "ok"
        s = sequential_reduce(row.path, row.channel, source)
        assert (row.source, row.count) == s[:2]
        assert [row.min, row.max, row.ave, row.rms] == pytest.approx(list(s[2:]), rel=1e-12, abs=1e-12)
        if row.channel == "A" and i % 4 != 3:
            # The kit's statistics of "A" in record r are b - 0.5 (min), b + 10.25
            # (max), b + 4.75 (ave) and b + 6.5 (rms) with b = r * r % 997 + i;
            # its samples span i - 200 to i + 311.875.
            if source == "auto":
                if row.path.endswith(CUT):
                    assert row.count == CUT_BLOCKS  # one statistics record per block
                b = np.array([r * r % 997 + i for r in range(row.count)], dtype=np.float64)
                assert (row.min, row.max) == (b.min() - 0.5, b.max() + 10.25)
                assert (row.ave, row.rms) == pytest.approx((b.mean() + 4.75, math.sqrt(np.mean((b + 6.5) ** 2))),
                                                           rel=1e-12)
            elif row.path.endswith(CUT):
                n = CUT_BLOCKS * 100  # the positions of the blocks kept
                assert (row.count, row.min, row.max) == (n, -200.0, (n - 1) * 0.125 - 200.0)
            else:
                assert (row.min, row.max) == (i - 200.0, min(POSITIONS, 4096) * 0.125 - 200.125 + i)


def test_reduce_selected_statistics_and_refusals(client, folder):
    got = qxd.reduce(str(folder / "run_00*.dat"), "A", stats=("max",)).compute()
    assert list(got.columns) == ["path", "channel", "status", "error_status", "message", "source", "count", "max"]
    assert len(got) == 5
    for bad in ({"stats": ("median",)}, {"stats": ()}, {"source": "guess"}):
        with pytest.raises(ValueError):
            qxd.reduce(folder, ["A"], **bad)


# ---- the command line ------------------------------------------------------------

def run_cli(*args):
    return subprocess.run([sys.executable, "-m", "qxdatareader", *map(str, args)], capture_output=True, text=True,
                          timeout=300)


def test_cli_catalogue_on_a_local_cluster(folder, tmp_path):
    out = tmp_path / "catalogue.csv"
    r = run_cli("catalogue", folder, "-o", out, "--workers", "2")
    assert r.returncode == 0, r.stderr
    cat = pd.read_csv(out)
    assert cat["path"].tolist() == files_of(folder)
    assert (cat["status"] == "ok").sum() == COUNT + 1
    assert [p for p in os.listdir(tmp_path)] == ["catalogue.csv"]


def test_cli_export_many_to_hdf5(client, folder, tmp_path):
    h5py = pytest.importorskip("h5py")
    out = tmp_path / "out"
    r = run_cli("export-many", folder, "--channels", "A,S", "--raster", "0.1", "-o", out,
                "--scheduler", client.scheduler.address)
    assert r.returncode == 0, r.stderr
    files = files_of(folder)
    parts = sorted(n for n in os.listdir(out) if n.endswith(".h5"))
    assert parts == [f"part-{i:05d}.h5" for i in range(COUNT + 1)]
    pieces = []
    for n in parts:
        with h5py.File(out / n, "r") as f:
            pieces.append(pd.DataFrame({"path": [p.decode() for p in f["path"][:]], "time": f["time"][:],
                                        "A": f["channels/A"][:], "S": f["channels/S"][:]}))
    pd.testing.assert_frame_equal(pd.concat(pieces, ignore_index=True), sequential_frame(files, ["A", "S"], 0.1))
    rep = pd.read_csv(out / "report.csv", keep_default_na=False).set_index("path")
    assert rep.loc[str(folder / "run_003.qaz"), "missing"] == "S"
    assert rep.loc[str(folder / "corrupt.qaz"), "status"] == "error"
    # Usage errors and channels that cannot form a column exit with 2 and 1.
    assert run_cli("export-many", folder, "-o", out).returncode == 2
    bad = run_cli("export-many", folder, "--channels", "A,C", "-o", tmp_path / "x", "--scheduler",
                  client.scheduler.address)
    assert bad.returncode == 1 and "raster" in bad.stderr


def test_missing_dask_gives_a_clear_message():
    code = "import sys; sys.modules['dask'] = None; import qxdatareader.dask"
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert r.returncode != 0 and "python3-dask" in r.stderr
    # The package itself does not need Dask.
    code = "import sys; sys.modules['dask'] = None; import qxdatareader; print('ok')"
    assert subprocess.run([sys.executable, "-c", code], capture_output=True, text=True).stdout.strip() == "ok"

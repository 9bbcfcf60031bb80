"""Command line over many recordings, on a Dask cluster.

    python3 -m qxdatareader catalogue DIR -o catalogue.csv [--by channel]
    python3 -m qxdatareader export-many DIR --channels A,B [--raster 0.1] -o OUT/
    python3 -m qxdatareader view FILE [--port N] [--no-browser]

Both start a local cluster of worker processes unless --scheduler names
the address of a running Dask scheduler. export-many writes one HDF5 file
per partition (part-00000.h5, ...) and a report.csv listing every recording
with its status and the wanted channels it lacks.
"""

from __future__ import annotations

import argparse
import os
import sys
import tempfile
from typing import Any, List, Optional


def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog="python3 -m qxdatareader", description="Commands over many recordings.")
    sub = p.add_subparsers(dest="command", required=True)

    def cluster_options(sp: argparse.ArgumentParser) -> None:
        sp.add_argument("--scheduler", metavar="ADDRESS",
                        help="address of a running Dask scheduler (default: a local cluster)")
        sp.add_argument("--workers", type=int, default=None,
                        help="worker processes of the local cluster (default: min(4, cores))")

    c = sub.add_parser("catalogue", help="one row per recording (or per channel) as CSV")
    c.add_argument("paths", nargs="+", metavar="DIR", help="directories, glob patterns or files")
    c.add_argument("-o", "--output", required=True, help="CSV file to write")
    c.add_argument("--by", choices=("recording", "channel"), default="recording")
    cluster_options(c)

    e = sub.add_parser("export-many", help="channels of many recordings as HDF5 files, one per partition")
    e.add_argument("paths", nargs="+", metavar="DIR", help="directories, glob patterns or files")
    e.add_argument("--channels", required=True, help="comma-separated channel names")
    e.add_argument("--raster", type=float, default=None, help="resample onto a grid of this many seconds")
    e.add_argument("--partition-mb", type=float, default=100.0, help="largest partition in MB (default 100)")
    e.add_argument("-o", "--output", required=True, help="directory to write into")
    cluster_options(e)

    v = sub.add_parser("view", help="show one recording in the browser (as qxread view)")
    v.add_argument("file", help="the recording")
    v.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (default: one the system chooses)")
    v.add_argument("--no-browser", action="store_true", help="only print the address")
    return p


def _view(args: argparse.Namespace) -> int:
    """Serves until interrupted, as qxread view does."""
    import signal
    import threading

    from ._viewer import Viewer

    done = threading.Event()
    for s in (signal.SIGINT, signal.SIGTERM):
        signal.signal(s, lambda *_: done.set())
    from ._errors import Error

    try:
        viewer = Viewer(args.file, port=args.port, browser=not args.no_browser)
    except Error as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    with viewer:
        print(viewer.url, flush=True)
        if not args.no_browser and not viewer.browser_opened:
            print("no browser to open; open the address above", file=sys.stderr)
        while not done.wait(0.5):
            pass
    return 0


def _client(args: argparse.Namespace) -> Any:
    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        return Client(args.scheduler), None
    n = args.workers if args.workers else min(4, os.cpu_count() or 1)
    cluster = LocalCluster(n_workers=max(1, n), threads_per_worker=1, processes=True, dashboard_address=None)
    return Client(cluster), cluster


def _replace_into(path: str, write: Any) -> None:
    """Writes through ``write(tmp)`` to a private name beside ``path`` and
    renames it into place; a failure leaves no file."""
    d = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".part-", dir=d)
    os.close(fd)
    try:
        write(tmp)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def _write_hdf5(frame: Any, path: str, channels: List[str]) -> int:
    """One partition as an HDF5 file: datasets path, time, time_utc (ns
    since 1970 UTC) and one per channel."""
    import h5py
    import numpy as np

    def write(tmp: str) -> None:
        with h5py.File(tmp, "w") as f:
            f.create_dataset("path", data=np.array(frame["path"].tolist(), dtype=object),
                             dtype=h5py.string_dtype())
            f.create_dataset("time", data=frame["time"].to_numpy(np.float64))
            utc = f.create_dataset("time_utc", data=frame["time_utc"].astype("int64").to_numpy())
            utc.attrs["unit"] = "ns since 1970-01-01T00:00:00Z"
            for name in channels:
                f.create_dataset("channels/" + name, data=frame[name].to_numpy(np.float64))

    _replace_into(path, write)
    return len(frame)


def _catalogue(args: argparse.Namespace) -> int:
    from . import dask as qxd

    cat = qxd.catalogue(args.paths, by=args.by).compute()
    _replace_into(args.output, lambda tmp: cat.to_csv(tmp, index=False))
    bad = int((cat["status"] != "ok").sum())
    print(f"{len(cat)} rows written to {args.output}; {bad} rows of files that do not open")
    return 0


def _export_many(args: argparse.Namespace) -> int:
    import dask

    from . import dask as qxd

    channels = [c for c in args.channels.split(",") if c]
    os.makedirs(args.output, exist_ok=True)
    frame, report = qxd.read_channels(args.paths, channels, raster=args.raster,
                                      partition_bytes=int(args.partition_mb * 1024 * 1024), report=True)
    parts = frame.to_delayed()
    names = [os.path.join(args.output, f"part-{i:05d}.h5") for i in range(len(parts))]
    rows = dask.compute(*[dask.delayed(_write_hdf5)(p, n, channels) for p, n in zip(parts, names)])
    out = report.copy()
    out["missing"] = [",".join(m) for m in out["missing"]]
    _replace_into(os.path.join(args.output, "report.csv"), lambda tmp: out.to_csv(tmp, index=False))
    bad = int((report["status"] != "ok").sum())
    lacking = int(sum(1 for m in report["missing"] if m))
    print(f"{sum(rows)} rows in {len(names)} files written to {args.output}; {bad} recordings do not open, "
          f"{lacking} lack a wanted channel (see report.csv)")
    return 0


def main(argv: Optional[List[str]] = None) -> int:
    args = _parser().parse_args(argv)
    if args.command == "view":
        return _view(args)
    try:
        import dask  # noqa: F401
        import dask.distributed  # noqa: F401
    except ImportError:
        print("error: these commands need Dask: install python3-dask and python3-distributed", file=sys.stderr)
        return 1
    import warnings

    client, cluster = _client(args)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", UserWarning)  # the report says which recordings lack what
            return _catalogue(args) if args.command == "catalogue" else _export_many(args)
    except (ValueError, OSError) as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

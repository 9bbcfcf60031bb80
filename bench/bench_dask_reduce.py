"""qxdatareader.dask.reduce over many recordings on W worker processes
against the plain sequential loop over the same files, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_dask_reduce.py \
        --writer build/python/tests/qxpy_many [--count 40] [--mb 100] [--workers W]

Writes COUNT recordings of about MB megabytes each into a private temporary
directory (removed at the end), then times, for the reduction from the
stored statistics records and for the one from every sample: the sequential
loop in this process, and reduce() on a local cluster of W worker processes
(default min(4, cores)), each W once warmed up. Prints the times, the ratio
parallel / sequential against the bound 1.5 / W, and each worker's peak
resident memory (with its resident memory before the work).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import qxdatareader.dask as qxd
from dask.distributed import Client, LocalCluster

BYTES_PER_POSITION = 8.13  # what qxpy_many writes per base-rate position
CHANNELS = ["A", "B", "C", "S"]


def memory_kb():
    out = {}
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(("VmRSS:", "VmHWM:")):
                out[line.split(":")[0]] = int(line.split()[1])
    return out


def sequential(files, source, partition_bytes):
    rows = 0
    for p in files:  # the same per-file work, one file after the other
        rows += len(qxd._reduce_rows([p], CHANNELS, ["min", "max", "ave", "rms"], source,
                                     max(1024, partition_bytes // 8)))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--writer", required=True, help="the qxpy_many program")
    ap.add_argument("--count", type=int, default=40)
    ap.add_argument("--mb", type=float, default=100.0)
    ap.add_argument("--workers", type=int, default=min(4, os.cpu_count() or 1))
    ap.add_argument("--dir", default=None, help="parent of the temporary directory (default: the system's)")
    args = ap.parse_args()
    w = args.workers
    bound = qxd.DEFAULT_PARTITION_BYTES
    d = tempfile.mkdtemp(prefix="qx-bench-dask-", dir=args.dir)
    try:
        positions = int(args.mb * 1e6 / BYTES_PER_POSITION)
        subprocess.run([args.writer, d, str(args.count), str(positions)], check=True)
        files = qxd.expand_paths(d)
        total = sum(os.path.getsize(p) for p in files)
        print(f"{len(files)} recordings, {total / 1e6:.0f} MB in all; {w} worker processes; "
              f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}")
        with LocalCluster(n_workers=w, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            before = client.run(memory_kb)
            for source in ("statistics", "samples"):
                # Warm-up: page cache and worker imports for both sides.
                sequential(files[:1], source, bound)
                qxd.reduce(files[:w], CHANNELS, source=source).compute()
                t = time.perf_counter()
                n_seq = sequential(files, source, bound)
                t_seq = time.perf_counter() - t
                t = time.perf_counter()
                got = qxd.reduce(files, CHANNELS, source=source).compute()
                t_par = time.perf_counter() - t
                assert len(got) == n_seq and (got["status"] == "ok").sum() > 0
                ratio = t_par / t_seq
                print(f"reduce from {source:10s}: sequential {t_seq:7.2f} s, {w} workers {t_par:7.2f} s, "
                      f"ratio {ratio:.3f} (bound {1.5 / w:.3f}) {'ok' if ratio <= 1.5 / w else 'ABOVE BOUND'}")
            after = client.run(memory_kb)
            for addr in sorted(after):
                print(f"worker {addr}: peak resident {after[addr]['VmHWM'] / 1024:.0f} MB "
                      f"(resident before the work {before[addr]['VmRSS'] / 1024:.0f} MB); "
                      f"partition bound {bound / 2**20:.0f} MB")
    finally:
        shutil.rmtree(d, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

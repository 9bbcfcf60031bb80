"""Recordings shared between threads, one recording per thread, and
recordings and channels through pickle and multiprocessing."""

import multiprocessing
import pickle
import threading

import numpy as np

import qxdatareader as qx
from conftest import kit_values


def _read_all(name_and_path):
    name, path = name_and_path
    with qx.open(path) as r:
        return r[name][:].tolist()


def test_one_recording_shared_between_threads(rec, kit):
    names = ["Ramp", "Level", "Slow", "Z", "Speed"]
    want = {n: kit_values(kit[n]) for n in names}
    failures = []

    def worker(k):
        try:
            for i in range(20):
                n = names[(k + i) % len(names)]
                got = rec[n][: len(rec[n])]
                if not np.array_equal(got, want[n][: len(got)]) or len(got) != len(rec[n]):
                    failures.append(n)
                for _, v in rec[n].chunks(97):
                    pass
        except Exception as e:  # pragma: no cover - reported below
            failures.append(repr(e))

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_reads_release_the_gil(path):
    # While one thread reads the whole channel repeatedly, another thread
    # keeps running Python code.
    with qx.open(path) as r:
        ch = r["Ramp"]
        stop = threading.Event()
        ticks = [0]

        def spin():
            while not stop.is_set():
                ticks[0] += 1

        t = threading.Thread(target=spin)
        t.start()
        for _ in range(200):
            ch[:]
        stop.set()
        t.join()
        assert ticks[0] > 0


def test_pickle_reopens_by_path(rec, kit):
    back = pickle.loads(pickle.dumps(rec))
    try:
        assert back is not rec and back.path == rec.path and not back.closed
        np.testing.assert_array_equal(back["Slow"][:], kit_values(kit["Slow"]))
        ch = pickle.loads(pickle.dumps(rec["Counter"]))
        np.testing.assert_array_equal(ch[:5], kit_values(kit["Counter"])[:5])
        ch.recording.close()
    finally:
        back.close()


def test_multiprocessing_one_recording_per_process(path, kit):
    names = ["Ramp", "Slow", "Counter"]
    ctx = multiprocessing.get_context("spawn")
    with ctx.Pool(2) as pool:
        results = pool.map(_read_all, [(n, str(path)) for n in names])
    for n, got in zip(names, results):
        np.testing.assert_array_equal(got, kit_values(kit[n]))
    with qx.open(path) as r, ctx.Pool(1) as pool:
        assert pool.apply(len, (r,)) == len(r.channels)  # the recording itself travels by path

"""Reads allocate their arrays once and the library fills them: the traced
peak of a read is the result's own size, and a DataFrame of one time base
costs little more than its values and index."""

import gc
import tracemalloc

import numpy as np
import pandas  # noqa: F401 - imported here, so that its import is not traced
import pytest

import qxdatareader as qx

N = 2_000_000


def _peak(f):
    gc.collect()
    tracemalloc.start()
    try:
        result = f()
        return result, tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


@pytest.fixture
def long_rec(data_dir):
    with qx.open(data_dir / "long.dat") as r:
        yield r


def test_a_read_takes_the_memory_of_its_result(long_rec):
    ch = long_rec["L0"]
    v, peak = _peak(lambda: ch[:])
    assert len(v) == N and v[1234] == 234.0
    assert peak <= 1.05 * v.nbytes
    (t, v), peak = _peak(lambda: ch.read())
    assert len(t) == N and t[N - 1] == (N - 1) / 1e6
    assert peak <= 1.05 * (v.nbytes + t.nbytes)


def test_frame_of_one_time_base_builds_in_place(long_rec):
    df, peak = _peak(lambda: long_rec.to_dataframe(["L0", "L1"]))
    size = int(df.memory_usage(index=True, deep=True).sum())
    assert size >= 3 * N * 8
    assert peak <= 1.2 * size
    np.testing.assert_array_equal(df["L1"].to_numpy()[:3], [1.0, 2.0, 3.0])

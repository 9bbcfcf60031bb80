"""Channel.envelope and Channel.sample_range against a reduction of the
values Channel.read delivers, for synchronous and asynchronous channels at
several zooms, and the arguments they refuse."""

import numpy as np
import pytest

import qxdatareader as qx

# Channels whose statistics records are those of their values ("Level" has
# made-up statistics for the reduced-value tests, and an envelope takes
# statistics records as the file gives them).
SCALAR = ["Ramp", "Slow", "Counter", "Speed"]


def brute_envelope(t, v, t0, t1, w):
    edges = np.array([t0 + (t1 - t0) * j / w for j in range(w)] + [t1])
    out = np.zeros(w, dtype=qx.ENVELOPE_DTYPE)
    for f in ("min", "max", "first", "last", "first_time", "last_time"):
        out[f] = np.nan
    inside = (t >= t0) & (t < t1)
    cols = np.searchsorted(edges, t[inside], side="right") - 1
    for j in range(w):
        vj, tj = v[inside][cols == j], t[inside][cols == j]
        out["count"][j] = len(vj)
        if len(vj):
            out["min"][j], out["max"][j] = vj.min(), vj.max()
            out["first"][j], out["last"][j] = vj[0], vj[-1]
            out["first_time"][j], out["last_time"][j] = tj[0], tj[-1]
    return out


@pytest.mark.parametrize("name", SCALAR)
def test_envelope_is_the_reduction_of_the_read_values(rec, name):
    ch = rec[name]
    t, v = ch.read()
    assert len(t) > 3
    span = t[-1] - t[0]
    zooms = [(t[0], t[-1] + 1.0, 1), (t[0], t[-1] + 1.0, 97), (t[0] - 5.0, t[-1] + 5.0, 500),
             (t[len(t) // 3], t[len(t) // 3] + span / 50, 13), (t[1], t[3], 2)]
    for t0, t1, w in zooms:
        got, flags = ch.envelope(t0, t1, w, with_flags=True)
        want = brute_envelope(t, v, t0, t1, w)
        assert got.dtype == qx.ENVELOPE_DTYPE
        for f in want.dtype.names:
            np.testing.assert_array_equal(got[f], want[f], err_msg=f"{name} {f} [{t0}, {t1}) in {w}")
        assert flags == (qx.ENVELOPE_FEW_VALUES if want["count"].sum() <= 4 * w else 0)


@pytest.mark.parametrize("name", SCALAR)
def test_sample_range_gives_the_positions_of_the_read_values(rec, name):
    ch = rec[name]
    t, _ = ch.read()
    for t0, t1 in [(t[0], t[-1]), (t[2], t[2]), (-np.inf, t[5]), (t[len(t) // 2], np.inf), (t[-1] + 1, np.inf)]:
        first = int(np.searchsorted(t, t0, side="left"))
        end = int(np.searchsorted(t, t1, side="left"))
        assert ch.sample_range(t0, t1) == (first, end - first), (name, t0, t1)


def test_refused_arguments(rec):
    ramp = rec["Ramp"]
    with pytest.raises(qx.InvalidIndexError, match="Invalid column count"):
        ramp.envelope(0.0, 1.0, 0)
    with pytest.raises(qx.InvalidIndexError, match="Invalid time range"):
        ramp.envelope(1.0, 1.0, 10)
    with pytest.raises(qx.InvalidIndexError, match="Invalid time range"):
        ramp.sample_range(2.0, 1.0)
    with pytest.raises(qx.InvalidIndexError, match="Channel has no scalar values"):
        rec["Z"].envelope(0.0, 1.0, 10)

"""The library's failures as Python exceptions: one base class with the
status, the message and the path, one subclass per status, built-in bases
where one fits."""

import pickle

import numpy as np
import pytest

import qxdatareader as qx
from qxdatareader import _qxdatareader


@pytest.mark.parametrize("name, status, builtin", [
    ("missing.dat", 2, FileNotFoundError),
    ("missing.qaz", 2, FileNotFoundError),
    ("corrupt.dat", 4, ValueError),
])
def test_open_failures(data_dir, name, status, builtin):
    p = str(data_dir / name)
    with pytest.raises(qx.Error) as e:
        qx.open(p)
    err = e.value
    assert isinstance(err, builtin)
    assert err.status == status and err.path == p
    assert err.message and p in str(err)
    assert type(err) is {2: qx.CannotOpenFileError, 4: qx.FileCorruptError}[status]


@pytest.mark.parametrize("err, cls, builtin", [
    (qx._errors.export_error("cannot create /no/x.h5: No such file or directory", "/no/x.h5"), qx.ExportError,
     OSError),
    (qx.ClosedError("No file is open", "/x.dat", status=1), qx.ClosedError, ValueError),
])
def test_errors_sharing_a_status_pickle_as_their_class(err, cls, builtin):
    back = pickle.loads(pickle.dumps(err))
    assert type(back) is cls and isinstance(back, builtin) and isinstance(back, qx.GeneralFailureError)
    assert (back.status, back.message, back.path, str(back)) == (1, err.message, err.path, str(err))
    if builtin is OSError:
        assert (back.filename, back.strerror) == (err.path, err.message)


def test_errors_pickle_with_their_fields():
    err = qx._errors.make_error(12, "Invalid index: Channel index out of range", "/x.dat")
    back = pickle.loads(pickle.dumps(err))
    assert type(back) is qx.InvalidIndexError and isinstance(back, IndexError)
    assert (back.status, back.message, back.path) == (12, err.message, "/x.dat")
    assert type(qx._errors.make_error(99, "odd", None)) is qx.Error


def test_reads_refuse_unlisted_channels_and_bad_outputs(path):
    # The extension's own checks: a channel index outside the lists, and
    # output arrays that do not fit what the channel delivers.
    r = _qxdatareader.Reader()
    r.open(str(path))
    with pytest.raises(qx.InvalidIndexError) as e:
        r.read(99, 0, _qxdatareader.FORM_SCALED, np.empty(4), None)
    assert e.value.status == 12 and e.value.path == str(path)
    with pytest.raises(ValueError):
        r.read(0, 0, _qxdatareader.FORM_SCALED, np.empty(8, dtype=np.float32), None)  # 4 of 8 bytes per value
    with pytest.raises(ValueError):
        r.read(0, 0, _qxdatareader.FORM_SCALED, np.empty(8), np.empty(3))
    with pytest.raises(ValueError):
        r.read(0, 0, _qxdatareader.FORM_COMPLEX_SCALED, np.empty(4, dtype=np.complex128), None)  # not complex
    with pytest.raises(ValueError):
        r.read(0, 0, _qxdatareader.FORM_SCALED, np.empty((8, 2))[:, 0], None)  # not contiguous
    with pytest.raises(qx.FileAlreadyInUseError):
        r.open(str(path))
    r.close()
    with pytest.raises(qx.GeneralFailureError) as e:
        r.read(0, 0, _qxdatareader.FORM_SCALED, np.empty(4), None)
    assert e.value.status == 1


def test_block_read_below_the_first_level(rec):
    with pytest.raises(qx.InvalidIBLevelError) as e:
        rec.reduced(["Level"], level=-1, count=2)
    assert e.value.status == 9 and isinstance(e.value, ValueError)

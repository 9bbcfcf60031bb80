"""qxdatareader: measurement recordings as numpy arrays and pandas objects.

    import qxdatareader as qx
    with qx.open("run.dat") as rec:
        ch = rec["Oil temperature"]
        values = ch[1000:2000]          # scaled values, float64
        frame = rec.to_dataframe(["Acceleration", "Strain"])
        rec.to_hdf5("run.h5")           # or rec.to_mat("run.mat")
"""

from ._errors import (
    CANIsNotSupportedError,
    CannotOpenExtractedFileError,
    CannotOpenFileError,
    ClosedError,
    CreateDestFileError,
    Error,
    ExportError,
    ExtractingFileError,
    FileAlreadyInUseError,
    FileCorruptError,
    GeneralFailureError,
    InvalidIBLevelError,
    InvalidIndexError,
    NoMemoryAllocError,
)
from ._channel import Axis, Channel
from ._codes import ENVELOPE_DTYPE, ENVELOPE_FEW_VALUES, ENVELOPE_FROM_RECORDS, REDUCED_DTYPE
from ._recording import Event, ExportStats, Info, Recording, open
from ._timebase import days_to_datetime

__version__ = "5.0.3"

__all__ = [
    "open", "Recording", "Channel", "Axis", "Event", "Info", "ExportStats", "REDUCED_DTYPE", "days_to_datetime",
    "ENVELOPE_DTYPE", "ENVELOPE_FROM_RECORDS", "ENVELOPE_FEW_VALUES",
    "Error", "GeneralFailureError", "CannotOpenFileError", "FileAlreadyInUseError", "FileCorruptError",
    "NoMemoryAllocError", "CreateDestFileError", "ExtractingFileError", "CannotOpenExtractedFileError",
    "InvalidIBLevelError", "CANIsNotSupportedError", "InvalidIndexError", "ClosedError", "ExportError",
]


def __getattr__(name):
    # qxdatareader.dask loads Dask, so it is imported only when first used.
    if name == "dask":
        import importlib
        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")

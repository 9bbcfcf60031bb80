"""The library's codes by name (data types, channel lists and kinds, event
types), its record layout of reduced values and its texts: the one place
where a bare code or byte string of the extension gets its meaning."""

from __future__ import annotations

import codecs
from typing import Dict, Literal, NamedTuple, Optional, Tuple

import numpy as np

# What a channel delivers: synchronous or asynchronous samples, one single
# value, text values or binary payloads.
Kind = Literal["synchronous", "asynchronous", "single value", "text", "binary"]
# The channel list a channel was found in.
ListName = Literal["channel", "complex", "text", "binary"]


class DataType(NamedTuple):
    """One stored data type of the library."""

    code: int
    name: str
    dtype: Optional[np.dtype]   # the stored sample as numpy knows it; None for records
    size: int                   # bytes of one stored sample
    integer: bool               # an integer type
    complex: bool               # real part then imaginary part


def _t(code: int, name: str, dtype: Optional[str], size: int, integer: bool = False,
       complex: bool = False) -> DataType:
    return DataType(code, name, None if dtype is None else np.dtype(dtype), size, integer, complex)


DATA_TYPES: Dict[int, DataType] = {t.code: t for t in (
    _t(0, "UInt8", "u1", 1, integer=True),
    _t(1, "Int8", "i1", 1, integer=True),
    _t(2, "Int16", "<i2", 2, integer=True),
    _t(3, "UInt16", "<u2", 2, integer=True),
    _t(4, "Int32", "<i4", 4, integer=True),
    _t(5, "Float32", "<f4", 4),
    _t(6, "Int64", "<i8", 8, integer=True),
    _t(7, "Float64", "<f8", 8),
    _t(8, "UInt32", "<u4", 4, integer=True),
    _t(9, "ComplexFloat32", "<c8", 8, complex=True),
    _t(10, "ComplexFloat64", "<c16", 16, complex=True),
    _t(11, "TextValue", None, 4),
    _t(12, "BinaryRef", None, 16),
    _t(13, "CANMessage", None, 12),
    _t(14, "CANFDMessage", None, 72),
    _t(15, "Bytes8", None, 8),
    _t(16, "Bytes16", None, 16),
    _t(17, "Bytes32", None, 32),
    _t(18, "Bytes64", None, 64),
)}


def data_type(code: int) -> DataType:
    """The data type of a code; a code the library does not know gives an
    entry named "unknown" of size 0."""
    found = DATA_TYPES.get(int(code))
    return found if found is not None else DataType(int(code), "unknown", None, 0, False, False)


# Channel lists in the order the extension numbers them.
LISTS: Tuple[ListName, ...] = ("channel", "complex", "text", "binary")
# Kinds of the channels of the first two lists by the library's channel
# type (0 synchronous, 1 asynchronous, 2 single value).
_KIND_BY_TYPE: Tuple[Kind, ...] = ("synchronous", "asynchronous", "single value")


def kind_of(list_name: ListName, ch_type: int) -> Kind:
    """The kind of a channel of a list with the library's channel type."""
    if list_name == "binary":
        return "binary"
    if list_name == "text":
        return "text"
    return _KIND_BY_TYPE[ch_type] if 0 <= ch_type < len(_KIND_BY_TYPE) else "synchronous"


EVENT_STORING_START = 1
EVENT_STORING_STOP = 2
EVENT_NAMES: Dict[int, str] = {
    EVENT_STORING_START: "storing start", EVENT_STORING_STOP: "storing stop", 3: "trigger",
    11: "video start", 12: "video stop", 20: "keyboard", 21: "notice", 22: "voice", 24: "module",
    25: "alarm", 26: "cursor", 27: "alarm level",
}


def event_name(code: int) -> str:
    return EVENT_NAMES.get(int(code), "unknown")


# Reduced values as the library lays them out (time, average, minimum,
# maximum, RMS), presented under the names time, min, max, ave, rms.
REDUCED_DTYPE = np.dtype({
    "names": ["time", "min", "max", "ave", "rms"],
    "formats": ["f8"] * 5,
    "offsets": [0, 16, 24, 8, 32],
    "itemsize": 40,
})


# One column of an envelope (QXEnvelopeColumn): NaN and count 0 where the
# column holds no value.
ENVELOPE_DTYPE = np.dtype({
    "names": ["min", "max", "first", "last", "first_time", "last_time", "count"],
    "formats": ["f8"] * 6 + ["i8"],
    "offsets": [0, 8, 16, 24, 32, 40, 48],
    "itemsize": 56,
})
# Flags of an envelope: its values are statistics records (no samples
# stored); the range holds at most 4 values per column.
ENVELOPE_FROM_RECORDS = 1
ENVELOPE_FEW_VALUES = 2


def _latin1_byte(err: UnicodeError) -> Tuple[str, int]:
    # A byte that starts no valid UTF-8 sequence stands for itself, as in
    # Latin-1; decoding resumes with the next byte.
    if not isinstance(err, UnicodeDecodeError):
        raise err
    return err.object[err.start:err.start + 1].decode("latin-1"), err.start + 1


codecs.register_error("qxdatareader.latin1", _latin1_byte)


def text(b: bytes) -> str:
    """A text of the recording: UTF-8, where a byte outside a valid sequence
    (a text cut inside a character, an 8-bit text) counts as Latin-1, the way
    the export writes it."""
    return b.decode("utf-8", errors="qxdatareader.latin1")


"""The library's codes by name (data types, channel lists and kinds, event
types), its record layout of reduced values and its texts: the one place
where a bare code or byte string of the extension gets its meaning."""

from __future__ import annotations

import codecs
from typing import Dict, Literal, NamedTuple, Optional, Tuple

import numpy as np

from . import _qxdatareader as _ext

# What a channel delivers: synchronous or asynchronous samples, one single
# value, text values or binary payloads.
Kind = Literal["synchronous", "asynchronous", "single value", "text", "binary"]
# The channel list a channel was found in; "header" and "none" for the
# channels of no list (the single value behind a header entry, and digital
# ports, CAN messages and the like).
ListName = Literal["channel", "complex", "text", "binary", "header", "none"]
# What a channel of no list is.
Role = Literal["listed", "digital port", "CAN message", "header entry", "other"]


class DataType(NamedTuple):
    """One stored data type of the library."""

    code: int
    name: str
    dtype: Optional[np.dtype]   # the stored sample as numpy knows it; None for records
    size: int                   # bytes of one stored sample
    integer: bool               # an integer type
    complex: bool               # real part then imaginary part


# What the package knows of each data type, by the library's name for it:
# the numpy type of a stored sample (None for records), bytes per sample,
# integer, complex.
_KNOWN: Dict[str, Tuple[Optional[str], int, bool, bool]] = {
    "UInt8": ("u1", 1, True, False), "Int8": ("i1", 1, True, False), "Int16": ("<i2", 2, True, False),
    "UInt16": ("<u2", 2, True, False), "Int32": ("<i4", 4, True, False), "Float32": ("<f4", 4, False, False),
    "Int64": ("<i8", 8, True, False), "Float64": ("<f8", 8, False, False), "UInt32": ("<u4", 4, True, False),
    "ComplexFloat32": ("<c8", 8, False, True), "ComplexFloat64": ("<c16", 16, False, True),
    "TextValue": (None, 4, False, False), "BinaryRef": (None, 16, False, False),
    "CANMessage": (None, 12, False, False), "CANFDMessage": (None, 72, False, False),
    "Bytes8": (None, 8, False, False), "Bytes16": (None, 16, False, False), "Bytes32": (None, 32, False, False),
    "Bytes64": (None, 64, False, False),
}


def _data_types() -> Dict[int, DataType]:
    # The codes come from the extension's DataType enumeration (dtUInt8, ...).
    out: Dict[int, DataType] = {}
    for member, code in _ext.DataType.__members__.items():
        name = member[2:]
        dtype, size, integer, cplx = _KNOWN.get(name, (None, 0, False, False))
        out[int(code)] = DataType(int(code), name, None if dtype is None else np.dtype(dtype), size, integer, cplx)
    return out


DATA_TYPES: Dict[int, DataType] = _data_types()


def data_type(code: int) -> DataType:
    """The data type of a code; a code the library does not know gives an
    entry named "unknown" of size 0."""
    found = DATA_TYPES.get(int(code))
    return found if found is not None else DataType(int(code), "unknown", None, 0, False, False)


# Channel lists in the order the extension numbers them.
LISTS: Tuple[ListName, ...] = ("channel", "complex", "text", "binary", "header", "none")
# Kinds of the channels of the first two lists by the library's channel
# kind (its ChannelKind enumeration).
_KIND_BY_TYPE: Dict[int, Kind] = {
    int(_ext.ChannelKind.ckSynchronous): "synchronous", int(_ext.ChannelKind.ckAsynchronous): "asynchronous",
    int(_ext.ChannelKind.ckSingleValue): "single value",
}


def kind_of(list_name: ListName, ch_type: int) -> Kind:
    """The kind of a channel of a list with the library's channel type."""
    if list_name == "binary":
        return "binary"
    if list_name == "text":
        return "text"
    return _KIND_BY_TYPE.get(int(ch_type), "synchronous")


_EV = _ext.EventType
EVENT_STORING_START = int(_EV.evStart)
EVENT_STORING_STOP = int(_EV.evStop)
EVENT_NAMES: Dict[int, str] = {int(code): name for code, name in (
    (_EV.evStart, "storing start"), (_EV.evStop, "storing stop"), (_EV.evTrigger, "trigger"),
    (_EV.evVideoStart, "video start"), (_EV.evVideoStop, "video stop"), (_EV.evKeyboard, "keyboard"),
    (_EV.evNotice, "notice"), (_EV.evVoice, "voice"), (_EV.evModule, "module"), (_EV.evAlarm, "alarm"),
    (_EV.evCursorInfo, "cursor"), (_EV.evAlarmLevel, "alarm level"),
)}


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


"""Extension module of qxdatareader (use the package's API instead)."""

from typing import Callable, ClassVar, Dict, List, Optional, Sequence, Tuple, TypedDict, Union

import numpy as np
import numpy.typing as npt

FORM_SCALED: int
FORM_RAW: int
FORM_COMPLEX_SCALED: int
FORM_COMPLEX_RAW: int


class MeasurementInfo(TypedDict):
    sample_rate: float
    start_measure_time: float
    start_store_time: float
    duration: float
    storing_mode: int
    version: int
    multi_file_index: int

# A custom property: key, type code (0 none, 1 integer, 2 real, 3 text), value.
CustomProperty = Tuple[bytes, int, Union[None, int, float, bytes]]

class ChannelDetails(TypedDict):
    samples: int
    texts: int
    rate: float
    scale: float
    offset: float
    index_path: bytes
    long_name: bytes
    properties_xml: bytes
    custom: List[CustomProperty]

# An array axis: name, unit, size, numeric values (None where none), texts.
AxisRow = Tuple[bytes, bytes, int, List[Optional[float]], List[bytes]]

class ChannelRow:
    """A listed channel: its record (texts as bytes), its list (0 channel,
    1 complex, 2 text, 3 binary) and its ChannelKind value."""
    @property
    def index(self) -> int: ...
    @property
    def name(self) -> bytes: ...
    @property
    def unit(self) -> bytes: ...
    @property
    def description(self) -> bytes: ...
    @property
    def color(self) -> int: ...
    @property
    def array_size(self) -> int: ...
    @property
    def data_type(self) -> int: ...
    @property
    def list(self) -> int: ...
    @property
    def ch_type(self) -> int: ...

# The library's named codes under the names of its C header.
class Status:
    __members__: ClassVar[Dict[str, "Status"]]
    name: str
    value: int
    def __int__(self) -> int: ...
    qxGeneralFailure: ClassVar["Status"]
    qxCannotOpenFile: ClassVar["Status"]
    qxFileAlreadyInUse: ClassVar["Status"]
    qxFileCorrupt: ClassVar["Status"]
    qxNoMemoryAlloc: ClassVar["Status"]
    qxCreateDestFile: ClassVar["Status"]
    qxExtractingFile: ClassVar["Status"]
    qxCannotOpenExtractedFile: ClassVar["Status"]
    qxInvalidIBLevel: ClassVar["Status"]
    qxCANIsNotSupported: ClassVar["Status"]
    qxInvalidIndex: ClassVar["Status"]

class ChannelKind:
    __members__: ClassVar[Dict[str, "ChannelKind"]]
    name: str
    value: int
    def __int__(self) -> int: ...
    ckSynchronous: ClassVar["ChannelKind"]
    ckAsynchronous: ClassVar["ChannelKind"]
    ckSingleValue: ClassVar["ChannelKind"]

class DataType:
    __members__: ClassVar[Dict[str, "DataType"]]
    name: str
    value: int
    def __int__(self) -> int: ...
    dtUInt8: ClassVar["DataType"]
    dtInt8: ClassVar["DataType"]
    dtInt16: ClassVar["DataType"]
    dtUInt16: ClassVar["DataType"]
    dtInt32: ClassVar["DataType"]
    dtFloat32: ClassVar["DataType"]
    dtInt64: ClassVar["DataType"]
    dtFloat64: ClassVar["DataType"]
    dtUInt32: ClassVar["DataType"]
    dtComplexFloat32: ClassVar["DataType"]
    dtComplexFloat64: ClassVar["DataType"]
    dtTextValue: ClassVar["DataType"]
    dtBinaryRef: ClassVar["DataType"]
    dtCANMessage: ClassVar["DataType"]
    dtCANFDMessage: ClassVar["DataType"]
    dtBytes8: ClassVar["DataType"]
    dtBytes16: ClassVar["DataType"]
    dtBytes32: ClassVar["DataType"]
    dtBytes64: ClassVar["DataType"]

class PropertyType:
    __members__: ClassVar[Dict[str, "PropertyType"]]
    name: str
    value: int
    def __int__(self) -> int: ...
    ptNone: ClassVar["PropertyType"]
    ptInteger: ClassVar["PropertyType"]
    ptReal: ClassVar["PropertyType"]
    ptText: ClassVar["PropertyType"]

class EventType:
    __members__: ClassVar[Dict[str, "EventType"]]
    name: str
    value: int
    def __int__(self) -> int: ...
    evStart: ClassVar["EventType"]
    evStop: ClassVar["EventType"]
    evTrigger: ClassVar["EventType"]
    evVideoStart: ClassVar["EventType"]
    evVideoStop: ClassVar["EventType"]
    evKeyboard: ClassVar["EventType"]
    evNotice: ClassVar["EventType"]
    evVoice: ClassVar["EventType"]
    evModule: ClassVar["EventType"]
    evAlarm: ClassVar["EventType"]
    evCursorInfo: ClassVar["EventType"]
    evAlarmLevel: ClassVar["EventType"]

def is_zip_name(path: str) -> bool: ...

class Reader:
    def __init__(self) -> None: ...
    def open(self, path: str) -> Tuple[float, float, float]: ...
    def close(self) -> None: ...
    @property
    def is_open(self) -> bool: ...
    @property
    def path(self) -> str: ...
    def info(self) -> MeasurementInfo: ...
    def channels(self) -> List[ChannelRow]: ...
    def unlisted_channels(self) -> List[Tuple[ChannelRow, str]]: ...
    def details(self, index: int) -> ChannelDetails: ...
    def channel_xml(self, index: int) -> bytes: ...
    def sample_count(self, index: int) -> int: ...
    def axes(self, index: int) -> List[AxisRow]: ...
    def delivered_count(self, index: int) -> int: ...
    def read(self, index: int, pos: int, form: int, values: np.ndarray,
             times: Optional[npt.NDArray[np.float64]]) -> int: ...
    def read_text(self, index: int, pos: int, count: int) -> Tuple[List[bytes], npt.NDArray[np.float64]]: ...
    def read_binary(self, index: int, pos: int, count: int) -> Tuple[List[bytes], npt.NDArray[np.float64]]: ...
    def reduced_count(self, index: int) -> Tuple[int, float]: ...
    def reduced_count_at(self, index: int, level: int) -> Tuple[int, float]: ...
    def reduced(self, index: int, start: int, out: np.ndarray) -> None: ...
    def envelope(self, index: int, t0: float, t1: float, out: np.ndarray) -> int: ...
    def sample_range(self, index: int, t0: float, t1: float) -> Tuple[int, int]: ...
    def reduced_block(self, channels: Sequence[int], start: int, count: int, level: int, out: np.ndarray) -> None: ...
    def events(self) -> List[Tuple[int, float, bytes]]: ...
    def headers(self) -> List[Tuple[int, bytes, bytes, bytes]]: ...
    def stream(self, name: str) -> Optional[bytes]: ...
    def setup_xml(self) -> Optional[bytes]: ...
    def export(self, destination: str, format: int, channels: Sequence[str], raw: bool, compress: bool, mat73: bool,
               reduced_level: int, chunk: int, progress: Optional[Callable[[int, int], object]],
               long_form: bool = ..., absolute_time: bool = ...,
               strict: bool = ...) -> Tuple[int, int, int, List[bytes]]: ...

class ViewServer:
    def __init__(self, path: str, port: int = 0) -> None: ...
    @property
    def url(self) -> str: ...
    @property
    def port(self) -> int: ...
    @property
    def running(self) -> bool: ...
    def stop(self) -> None: ...

def open_browser(url: str) -> bool: ...

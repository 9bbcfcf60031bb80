"""Exceptions of qxdatareader: one base class carrying the library's status,
one subclass per status, each also derived from the built-in exception that
fits where there is one."""

from __future__ import annotations

from typing import Dict, Optional, Type, TypeVar

from . import _qxdatareader as _ext

# The library's status numbers by the names of its C header.
_STATUS: Dict[str, int] = {name: int(code) for name, code in _ext.Status.__members__.items()}


class Error(Exception):
    """A failure reported by the reader library.

    ``status`` is the library's status number, ``message`` its message and
    ``path`` the data file concerned (None when there is none).
    """

    status: int = 0

    def __init__(self, message: str = "", path: Optional[str] = None, status: Optional[int] = None):
        super().__init__(message if path is None else f"{message} [{path}]")
        if status is not None:
            self.status = status
        self.message = message
        self.path = path

    def __str__(self) -> str:
        return str(self.args[0]) if self.args else ""

    def __reduce__(self):
        # The class goes along too: a status alone does not name the classes
        # that share one (ClosedError, ExportError).
        return (_remake, (type(self), self.status, self.message, self.path))


class GeneralFailureError(Error):
    status = _STATUS["qxGeneralFailure"]


class CannotOpenFileError(Error, FileNotFoundError):
    status = _STATUS["qxCannotOpenFile"]


class FileAlreadyInUseError(Error):
    status = _STATUS["qxFileAlreadyInUse"]


class FileCorruptError(Error, ValueError):
    status = _STATUS["qxFileCorrupt"]


class NoMemoryAllocError(Error):
    status = _STATUS["qxNoMemoryAlloc"]


class CreateDestFileError(Error, OSError):
    status = _STATUS["qxCreateDestFile"]


class ExtractingFileError(Error, OSError):
    status = _STATUS["qxExtractingFile"]


class CannotOpenExtractedFileError(Error, OSError):
    status = _STATUS["qxCannotOpenExtractedFile"]


class InvalidIBLevelError(Error, ValueError):
    status = _STATUS["qxInvalidIBLevel"]


class CANIsNotSupportedError(Error):
    status = _STATUS["qxCANIsNotSupported"]


class InvalidIndexError(Error, IndexError):
    status = _STATUS["qxInvalidIndex"]


class ClosedError(GeneralFailureError, ValueError):
    """Use of a recording after it was closed."""


class ExportError(GeneralFailureError, OSError):
    """A conversion that failed on its own side: the output cannot be
    written (a missing or read-only folder, a full disk, ...) or the
    recording cannot give what was asked (reduced values at a level it does
    not store). ``path`` and ``filename`` name the output."""


_BY_STATUS: Dict[int, Type[Error]] = {
    cls.status: cls
    for cls in (
        GeneralFailureError,
        CannotOpenFileError,
        FileAlreadyInUseError,
        FileCorruptError,
        NoMemoryAllocError,
        CreateDestFileError,
        ExtractingFileError,
        CannotOpenExtractedFileError,
        InvalidIBLevelError,
        CANIsNotSupportedError,
        InvalidIndexError,
    )
}


_E = TypeVar("_E", bound=Error)


def _remake(cls: Type[_E], status: int, message: str, path: Optional[str]) -> _E:
    err = cls(message, path or None, status=int(status))
    if isinstance(err, OSError):
        # OSError's own fields: the path as filename, the message as text.
        err.filename = path or None
        err.strerror = message
    return err


def make_error(status: int, message: str, path: Optional[str] = None) -> Error:
    """The exception for a library status; unknown statuses give Error."""
    return _remake(_BY_STATUS.get(int(status), Error), status, message, path)


def export_error(message: str, destination: str) -> ExportError:
    """The exception for a failed conversion into ``destination``."""
    return _remake(ExportError, GeneralFailureError.status, message, destination)

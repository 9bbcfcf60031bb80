"""Exceptions of qxdatareader: one base class carrying the library's status,
one subclass per status, each also derived from the built-in exception that
fits where there is one."""

from __future__ import annotations

from typing import Dict, Optional, Type, TypeVar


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
    status = 1


class CannotOpenFileError(Error, FileNotFoundError):
    status = 2


class FileAlreadyInUseError(Error):
    status = 3


class FileCorruptError(Error, ValueError):
    status = 4


class NoMemoryAllocError(Error):
    status = 5


class CreateDestFileError(Error, OSError):
    status = 6


class ExtractingFileError(Error, OSError):
    status = 7


class CannotOpenExtractedFileError(Error, OSError):
    status = 8


class InvalidIBLevelError(Error, ValueError):
    status = 9


class CANIsNotSupportedError(Error):
    status = 10


class InvalidIndexError(Error, IndexError):
    status = 12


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

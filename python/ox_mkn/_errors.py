"""The package's exceptions.  Every failure of the package's own derives from
Error: a result code of the library, a scrambled record read without its
key, a library that cannot be loaded, a value that C cannot take."""

import os
import pickle
from typing import Any, Dict, Optional, Tuple, Type

from . import _abi


class Error(Exception):
    """A failure of ox_mkn.

    For a libox_mkn call that failed, ``code`` is the library's result code
    and ``name`` its name as ox_mkn_result_name gives it ("ox_mkn_bad_data",
    ...), and the message begins with that name; for the package's own
    failures (LibraryError, BadValueError, ...) both are None.  ``path`` is
    the file the failure is about, which the message then names after the
    result's name (None for bytes not read from a file).

    Every error pickles with its message and attributes, so that one raised
    in a worker process arrives as the same class with the same fields.
    """

    path: Optional[str] = None

    def __init__(self, code: Optional[int], name: Optional[str], detail: str) -> None:
        self.code = code
        self.name = name
        self.detail = detail
        if name is None:
            super().__init__(detail)
        else:
            super().__init__(f"{name}: {detail}" if detail else name)

    def __reduce__(self) -> Tuple[Any, ...]:
        # Exception's own reduce calls cls(*args), which the classes'
        # constructors do not take: rebuild from the message and the fields.
        return (_rebuild, (type(self), self._made_with(), self.args, dict(self.__dict__)))

    def _made_with(self) -> Tuple[Any, ...]:
        return (self.code, self.name, self.detail)


def _rebuild(cls: Type[Error], made_with: Tuple[Any, ...], args: Tuple[Any, ...], state: Dict[str, Any]) -> Error:
    error = cls(*made_with)
    error.args = args
    error.__dict__.update(state)
    return error


def about_file(error: Error, path: Any) -> Error:
    """error, naming the file it is about in ``path`` and its message (once)."""
    if error.path is None and path is not None:
        error.path = os.fspath(path)
        message = str(error)
        if error.name is not None and message.startswith(error.name + ": "):
            message = message[len(error.name) + 2 :]
            error.args = (f"{error.name}: {error.path}: {message}",)  # the result's name still first
        else:
            error.args = (f"{error.path}: {message}",)
    return error


class NoRoomError(Error):
    """ox_mkn_no_room: the chosen section lacks the space for the record.
    ``needed`` and ``room`` are the bytes the record takes and the section
    had free when the package knows them (else None)."""

    needed: Optional[int] = None
    room: Optional[int] = None


class BadDataError(Error, ValueError):
    """ox_mkn_bad_data: the bytes are no well-formed MKNT blob.  When the
    library judged them, ``problem`` (a Problem) and ``offset`` say what it
    found first and where, and ``message`` is its words for it, as every
    front end prints them (the error's own text may add a hint)."""

    problem: Optional[int] = None
    offset: Optional[int] = None
    message: Optional[str] = None


class BadArgumentError(Error, ValueError):
    """ox_mkn_bad_argument: no such record, or an argument the library refused."""


class NoMemoryError(Error, MemoryError):
    """ox_mkn_no_memory: the library could not allocate."""


class _OwnError(Error):
    def __init__(self, detail: str) -> None:
        super().__init__(None, None, detail)

    def _made_with(self) -> Tuple[Any, ...]:
        return (self.detail,)


class BadValueError(_OwnError, ValueError):
    """A value the package refuses before any library call: outside its C
    type (a count or size of 2^32 or more, a negative one, a name id above
    65535), or otherwise not one the call takes."""


class BadTypeError(_OwnError, TypeError):
    """A value of a type the call does not take where a C integer goes (a
    str, a float or a bool for a count or an id)."""


class ScrambledError(Error, ValueError):
    """A scrambled record was read without its key (``code``
    ox_mkn_needs_key) or with a key of another key id (ox_mkn_wrong_key), as
    the library's keyed read (ox_mkn_read_record) judges it."""


class NotPicklableError(_OwnError, pickle.PicklingError):
    """An object the package cannot pickle, saying why (a Store with a
    scrambled record, ...)."""


class LibraryError(_OwnError, RuntimeError):
    """libox_mkn cannot be loaded, or it is older than this package needs."""


class RoundingWarning(UserWarning):
    """A number stored as the nearest value its format holds, by the library's
    rounding rule (to the nearest, halves away from zero); ``Store.add(...,
    exact=True)`` refuses it instead."""


CLASSES: Dict[int, Type[Error]] = {
    _abi.NO_ROOM: NoRoomError,
    _abi.BAD_DATA: BadDataError,
    _abi.BAD_ARGUMENT: BadArgumentError,
    _abi.NO_MEMORY: NoMemoryError,
    _abi.NEEDS_KEY: ScrambledError,
    _abi.WRONG_KEY: ScrambledError,
}

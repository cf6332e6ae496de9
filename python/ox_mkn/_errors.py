"""Exceptions for the library's result codes."""

from . import _lib


class Error(Exception):
    """A libox_mkn call failed.

    ``code`` is the library's result code and ``name`` its name as
    ox_mkn_result_name gives it ("ox_mkn_bad_data", ...); the message begins
    with that name.
    """

    def __init__(self, code, name, detail):
        self.code = code
        self.name = name
        self.detail = detail
        super().__init__(f"{name}: {detail}" if detail else name)


class NoRoomError(Error):
    """ox_mkn_no_room: the chosen section lacks the space for the record."""


class BadDataError(Error, ValueError):
    """ox_mkn_bad_data: the bytes are no well-formed MKNT blob."""


class BadArgumentError(Error, ValueError):
    """ox_mkn_bad_argument: no such record, or an argument the library refused."""


class ScrambledError(ValueError):
    """A scrambled record was read without its key, or with another key."""


_CLASSES = {_lib.NO_ROOM: NoRoomError, _lib.BAD_DATA: BadDataError, _lib.BAD_ARGUMENT: BadArgumentError}


def error_for(code, detail):
    return _CLASSES.get(code, Error)(code, _lib.result_name(code), detail)

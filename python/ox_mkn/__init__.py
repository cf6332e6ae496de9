"""ox_mkn: MKNT blobs from Python, through libox_mkn's C ABI (ctypes).

    import ox_mkn
    blob = ox_mkn.Blob.open("demo.mknt", names=pathlib.Path("names.h"))
    for record in blob:
        print(record.name, record.format.name, record.values())

    store = ox_mkn.Store(256, 256)
    store.add(7, numpy.array([1, -2, 300], dtype=numpy.int16))
    data = store.prepare()

    for found in ox_mkn.find_blobs("capture.bin"):   # as `mknt scan` finds them
        print(found.offset, found.size, found.byte_order)
    print(ox_mkn.inspect(data[:30]).problem_text)      # why bytes are no blob

The shared library is found through OX_MKN_LIBRARY, then beside the package,
then the source tree's build/dev when imported from the repository, then the
system loader; see library_path().
"""

from typing import Any

from . import _abi, _formats, _lib
from ._blob import COPY_BELOW, ArrayGroup, Blob, Record, change_byte_order, swap_byte_order
from ._diff import diff_text
from ._describe import FoundBlob, Inspection, Problem, find_blobs, inspect, problem_message, problem_text
from ._errors import (
    BadArgumentError, BadDataError, BadTypeError, BadValueError, Error, LibraryError, NoMemoryError, NoRoomError, NotPicklableError,
    RoundingWarning,
    ScrambledError,
)
from ._formats import Format, OtherFormat, element_size
from ._keys import key_id, read_key_file
from ._lib import MINIMUM_VERSION
from ._names import Declaration, NameEntry, NameTable, NameWarning
from ._store import Store


def frame(blobs_or_paths: Any, names: Any = None, key: Any = None, *, columns: Any = None,
          filters: Any = None) -> Any:
    """A pandas.DataFrame of the records of blobs or files, one row each
    (see ox_mkn._frame.frame); imports pandas, which the package otherwise
    never does."""
    from ._frame import frame as make

    return make(blobs_or_paths, names=names, key=key, columns=columns, filters=filters)


# The one place the package's version is written: pyproject.toml reads it
# from here.
__version__ = "1.2.0"

OK, END, NO_ROOM, BAD_DATA, BAD_ARGUMENT = _abi.OK, _abi.END, _abi.NO_ROOM, _abi.BAD_DATA, _abi.BAD_ARGUMENT
MAGIC = _abi.MAGIC
BLOB_HEADER_SIZE = _abi.BLOB_HEADER_SIZE
RECORD_HEADER_SIZE = _abi.RECORD_HEADER_SIZE


def library_version() -> int:
    """The loaded library's version number (10200 for 1.2.0); loads it."""
    return int(_lib.lib().ox_mkn_version())


def library_path() -> str:
    """The path (or soname) the library was loaded from; loads it."""
    path: str = _lib.lib().ox_mkn_path
    return path


def result_name(code: int) -> str:
    """ox_mkn_result_name of a result code."""
    return _lib.result_name(_lib.in_range(code, "a result code", 0x7FFFFFFF, -0x80000000))


def has_numpy() -> bool:
    """Whether values come as numpy arrays (else as array.array)."""
    return _formats.np is not None


__all__ = [
    "COPY_BELOW", "ArrayGroup", "Blob", "Record", "Store", "NameTable", "NameEntry", "NameWarning", "Declaration", "Format", "OtherFormat",
    "Error", "NoRoomError", "BadDataError", "BadArgumentError", "BadValueError", "BadTypeError", "NoMemoryError", "NotPicklableError", "RoundingWarning", "ScrambledError",
    "LibraryError",
    "change_byte_order", "swap_byte_order", "key_id", "read_key_file", "element_size",
    "library_version", "library_path", "result_name", "has_numpy", "MINIMUM_VERSION",
    "frame", "inspect", "Inspection", "Problem", "problem_text", "problem_message", "find_blobs", "FoundBlob", "diff_text",
]

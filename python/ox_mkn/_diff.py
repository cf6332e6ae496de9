"""Two blobs compared record by record, as the text ``mknt diff`` prints:
the library writes it (ox_mkn_write_diff); this module hands it the blobs in
host byte order and gathers the text."""

import ctypes
from typing import Any, List, Optional

from . import _abi, _lib
from ._blob import Blob
from ._keys import KeyLike, key_bytes
from ._names import as_table


def diff_text(a: Any, b: Any, names: Any = None, key: Optional[KeyLike] = None, cap: int = 8) -> str:
    """The differences from blob ``a`` to blob ``b`` as ``mknt diff`` prints
    them: "" when they are equal.  a, b: Blobs or the bytes of blobs (in
    either byte order: one of the opposite order is compared as its
    conversion with key, as mknt converts it).  names: a NameTable or a
    header's path, which labels the records as ``mknt diff --names`` does.
    key: the key whose records are compared by their values (others by
    their stored bytes).  cap: the most element lines under a record (mknt's
    is 8).  A checksum that holds by neither rule is compared all the same;
    bytes that are no blob raise BadDataError."""
    k = key_bytes(key)
    table = as_table(names)
    limit = _lib.in_range(cap, "cap", _abi.MAX_U32)
    own: List[Blob] = []
    try:
        blobs = []
        for side in (a, b):
            if not isinstance(side, Blob):
                side = Blob(side, key=k, verify_checksum=False)
                own.append(side)
            blobs.append(side)
        return _write(blobs[0], blobs[1], table, k, limit)
    finally:
        for blob in own:
            blob.close()


def _write(a: Any, b: Any, table: Any, key: Optional[bytes], cap: int) -> str:
    sink = _lib.TextSink()
    with a._guard.call(a), b._guard.call(b):
        pins = [_lib.Pinned(blob._converted(key)) for blob in (a, b)]
        try:
            before, after = (p.descriptor() for p in pins)
            if table is None:
                code = _lib.lib().ox_mkn_write_diff(ctypes.byref(before), ctypes.byref(after), None, key, cap, 0, sink.function, None)
            else:
                with table._guard.call(table):  # the table stays while the library reads it
                    code = _lib.lib().ox_mkn_write_diff(
                        ctypes.byref(before), ctypes.byref(after), table._table, key, cap, 0, sink.function, None
                    )
        finally:
            for p in pins:
                p.release()
    sink.raise_failure()
    _lib.check_code(code, "cannot compare the blobs")
    # The library's text is ASCII: bytes outside it are written as \xNN.
    return sink.text().decode("ascii")

"""The JSON form of a blob: the document ``mknt json`` writes (see
docs/format.md, "The JSON form"), so that ``mknt build`` turns it back into
the same bytes.  The library writes it (ox_mkn_write_json); this module
gathers the text and reads it as Python objects."""

import ctypes
import json
from typing import Any, Dict, Optional

from . import _lib


def blob_to_json(blob: Any, names: Any, key: Optional[bytes]) -> Dict[str, Any]:
    # The bytes as given: the library describes a blob of the opposite order
    # itself, as mknt does.
    pin = _lib.Pinned(blob._stored if blob._stored is not None else blob._bytes())
    sink = _lib.TextSink()
    try:
        desc = pin.descriptor()
        if names is None:
            code = _lib.lib().ox_mkn_write_json(ctypes.byref(desc), None, key, 0, sink.function, None)
        else:
            with names._guard.call(names):  # the table stays while the library reads it
                code = _lib.lib().ox_mkn_write_json(ctypes.byref(desc), names._table, key, 0, sink.function, None)
    finally:
        pin.release()
    sink.raise_failure()
    # A blob this package opened is one the library accepts, so bad data
    # here means its layout: the inspection tells it.
    what = "cannot write the JSON document"
    if not blob.inspection.sections_known:
        what += ": its records cannot be split into two sections that each hold every format and name id once"
    _lib.check_code(code, what)
    document: Dict[str, Any] = json.loads(sink.text())
    return document

"""The JSON form of a blob: the document ``mknt json`` writes (see
docs/format.md, "The JSON form"), so that ``mknt build`` turns it back into
the same bytes."""

import math
import struct
from typing import Any, Dict, Optional

from . import _abi
from ._errors import BadValueError
from ._keys import key_id
from ._formats import Format, element, format_name


def _hex32(v: int) -> str:
    return f"0x{v:08x}"


def _decode_values(fmt: Any, payload: bytes) -> Any:
    """The values of plain payload bytes, or None when numbers cannot carry
    them exactly (not whole elements, not finite, text that is not UTF-8)."""
    code, scale = element(fmt)
    size = struct.calcsize(code)
    if len(payload) % size:
        return None
    if fmt == Format.char:
        try:
            return payload.decode("utf-8")
        except UnicodeDecodeError:
            return None
    values = list(struct.unpack(f"={len(payload) // size}{code}", payload))
    if code in "fd":
        if not all(math.isfinite(v) for v in values):
            return None
        return [float(v) for v in values]
    if scale:
        return [v / scale for v in values]
    return values


def _record_json(r: Any, names: Any, key: Optional[bytes], plain_bytes: Any) -> Dict[str, Any]:
    out = {"offset": r.offset}
    fmt = r.format
    out["format"] = format_name(fmt) if format_name(fmt) else int(fmt)
    out["name_id"] = r.name_id
    if names is not None:
        name = names.find(r.name_id)
        if name is not None:
            out["name"] = name
    if r.key_id:
        out["key_id"] = r.key_id
    start = r.offset + _abi.RECORD_HEADER_SIZE
    stored = bytes(plain_bytes[start : start + r.payload_size])
    plain = None
    if r.key_id == 0:
        plain = stored
    elif key is not None and key_id(key) == r.key_id:
        plain = r.payload(key)
    values = None if plain is None else _decode_values(fmt, plain)
    if values is not None:
        out["values"] = values
    if r.key_id or values is None:
        out["stored"] = stored.hex()
    return out


def blob_to_json(blob: Any, names: Any, key: Optional[bytes]) -> Dict[str, Any]:
    records = blob.records
    layout = blob.inspection  # the library's reading of the sections
    if not layout.sections_known:
        raise BadValueError(
            "its records cannot be split into two sections that each hold every format "
            "and name id once"
        )
    # As mknt has it: a blob of the opposite order as its conversion without
    # a key leaves it in host order (its stored bytes), whatever key it was
    # opened with; values as a reader of its own order gets them.  The
    # header's words are the library's, in host order.
    plain_bytes = blob._converted(None)
    # Section 1's capacity ends where section 2 begins (after the filler
    # when there is one; the blob's end when section 2 is empty).
    end1 = layout.section2_offset
    section1 = [r for r in records if r.offset < layout.section1_end]
    section2 = [r for r in records if r.offset >= end1]
    document = {
        "mknt_json": 1,
        "byte_order": blob.byte_order,
        "header": {
            "magic": "MKNT",
            "size": layout.size,
            "version1": _hex32(layout.version1),
            "version2": _hex32(layout.version2),
            "flags": _hex32(layout.flags),
            "checksum": _hex32(layout.checksum),
        },
    }
    out1 = {
        "capacity": end1 - _abi.BLOB_HEADER_SIZE,
        "records": [_record_json(r, names, key, plain_bytes) for r in section1],
    }
    if layout.filler_size:
        start = layout.filler_offset + _abi.RECORD_HEADER_SIZE
        tail = bytes(plain_bytes[start : layout.filler_offset + layout.filler_size])
        if any(tail):
            out1["free_tail"] = tail.hex()
    document["section1"] = out1
    if layout.layout != "one_section":
        document["section2"] = {
            "capacity": layout.size - end1,
            "records": [_record_json(r, names, key, plain_bytes) for r in section2],
        }
    return document

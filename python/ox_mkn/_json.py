"""The JSON form of a blob: the document ``mknt json`` writes (see
docs/format.md, "The JSON form"), so that ``mknt build`` turns it back into
the same bytes."""

import math
import struct

from . import _lib
from ._blob import key_id
from ._formats import Format, element, format_name


def _hex32(v):
    return f"0x{v:08x}"


def _decode_values(fmt, payload):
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


def _record_json(r, names, key, plain_bytes):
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
    start = r.offset + _lib.RECORD_HEADER_SIZE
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


def blob_to_json(blob, names, key):
    records = blob.records
    if blob.layout is None:
        raise ValueError(
            "its records cannot be split into two sections that each hold every format "
            "and name id once"
        )
    section1_end, section2_begin, filler = blob.layout
    # As mknt has it: a blob of the opposite order as its conversion without
    # a key leaves it in host order (its header, its stored bytes), whatever
    # key it was opened with; values as a reader of its own order gets them.
    plain_bytes = blob._converted(None)
    h = dict(
        zip(("magic", "size", "version1", "version2", "flags", "checksum"), struct.unpack("=6I", plain_bytes[:24]))
    )
    total = h["size"]
    n = len(records)
    end1 = total  # blob offset where section 1's capacity ends
    if filler:
        end1 = records[section1_end].offset + records[section1_end].size
    elif section2_begin < n:
        end1 = records[section2_begin].offset
    document = {
        "mknt_json": 1,
        "byte_order": blob.byte_order,
        "header": {
            "magic": "MKNT",
            "size": total,
            "version1": _hex32(h["version1"]),
            "version2": _hex32(h["version2"]),
            "flags": _hex32(h["flags"]),
            "checksum": _hex32(h["checksum"]),
        },
    }
    section1 = {
        "capacity": end1 - _lib.BLOB_HEADER_SIZE,
        "records": [_record_json(r, names, key, plain_bytes) for r in records[:section1_end]],
    }
    if filler:
        tail = records[section1_end].stored
        if any(tail):
            section1["free_tail"] = tail.hex()
    document["section1"] = section1
    if section2_begin < n:
        document["section2"] = {
            "capacity": total - end1,
            "records": [_record_json(r, names, key, plain_bytes) for r in records[section2_begin:]],
        }
    return document

"""Data formats: their names, element types, and values to payload bytes."""

import array
import enum
import math
import numbers
import operator
import os
import struct
from typing import Any, Optional, Tuple, Union

from ._errors import BadValueError

np: Any = None  # numpy, or None without it
if not os.environ.get("OX_MKN_NO_NUMPY"):  # set: hidden on purpose, the package must work without numpy
    try:
        import numpy

        np = numpy
    except ImportError:
        pass


class Format(enum.IntEnum):
    """The data-format ids with an element type (ox_mkn_dfid).  Ids 10 to 13 and
    20 to 255 are stored as they are; they behave as ``none``."""

    none = 0
    s8 = 1
    u8 = 2
    s16 = 3
    u16 = 4
    s32 = 5
    u32 = 6
    s64 = 7
    u64 = 8
    char = 9
    f32 = 14
    f64 = 15
    u16q16 = 16
    s16q16 = 17
    u8q8 = 18
    s8q8 = 19


class OtherFormat(int):
    """A data-format id without an element type (10 to 13, 20 to 255): an int
    with a ``name`` ("format_20") as a Format has, so that code reading
    ``record.format.name`` works on every record.  Its records are bytes, as
    ``none``'s are."""

    __slots__ = ()

    @property
    def name(self) -> str:
        return f"format_{int(self)}"

    @property
    def value(self) -> int:
        return int(self)

    def __reduce__(self) -> Any:
        return (OtherFormat, (int(self),))


def format_of(value: Any) -> Union["Format", OtherFormat]:
    """A Format for a known id, an OtherFormat for the other ids 0..255.
    Accepts a Format, an int (numpy integer scalars too) or a format name
    ("s16", "format_20")."""
    if isinstance(value, str):
        if value.startswith("format_") and value[7:].isdigit():
            value = int(value[7:])
        else:
            try:
                return Format[value]
            except KeyError:
                raise BadValueError(f"unknown format {value!r}") from None
    if isinstance(value, bool):
        raise TypeError("a format is a Format, a name or an int, not bool")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"a format is a Format, a name or an int, not {type(value).__name__}") from None
    if not 0 <= number <= 255:
        raise BadValueError(f"format {number} is outside 0..255")
    try:
        return Format(number)
    except ValueError:
        return OtherFormat(number)


def format_name(fmt: Any) -> Optional[str]:
    """The name mknt uses ("s16"), or None for an id without one."""
    return fmt.name if isinstance(fmt, Format) else None


# struct codes by element size, signed / unsigned
_INT_CODES = {1: ("b", "B"), 2: ("h", "H"), 4: ("i", "I"), 8: ("q", "Q")}
for _size, _codes in _INT_CODES.items():
    for _code in _codes:
        assert struct.calcsize(_code) == _size and array.array(_code).itemsize == _size

# Format -> (struct code, fixed-point scale or None)
_ELEMENT = {
    Format.s8: ("b", None),
    Format.u8: ("B", None),
    Format.s16: ("h", None),
    Format.u16: ("H", None),
    Format.s32: ("i", None),
    Format.u32: ("I", None),
    Format.s64: ("q", None),
    Format.u64: ("Q", None),
    Format.f32: ("f", None),
    Format.f64: ("d", None),
    Format.u16q16: ("I", 65536.0),
    Format.s16q16: ("i", 65536.0),
    Format.u8q8: ("H", 256.0),
    Format.s8q8: ("h", 256.0),
}


def element(fmt: Any) -> Tuple[str, Optional[float]]:
    """(struct code, scale) of a format's elements; ("B", None) for the
    formats without an element type and for char."""
    return _ELEMENT.get(fmt, ("B", None))


def is_fixed(fmt: Any) -> bool:
    return element(fmt)[1] is not None


def element_size(fmt: Any) -> int:
    return struct.calcsize(element(fmt)[0])


def _range(code: str) -> Optional[Tuple[int, int]]:
    if code in "fd":
        return None
    bits = 8 * struct.calcsize(code)
    return (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if code.islower() else (0, (1 << bits) - 1)


# The largest finite f32, (2 - 2**-23) * 2**127 (bytes 7f7fffff, big-endian).
_FLOAT32_MAX = struct.unpack(">f", b"\x7f\x7f\xff\xff")[0]


def _format_from_type(values: Any) -> Optional["Format"]:
    """The format a typed array implies, or None."""
    code: str
    if np is not None and isinstance(values, np.ndarray):
        kind, size = values.dtype.kind, values.dtype.itemsize
        if kind in "iu" and size in _INT_CODES:
            code = _INT_CODES[size][kind == "u"]
        elif kind == "f" and size in (4, 8):
            code = "f" if size == 4 else "d"
        elif kind == "S" and size == 1:
            return Format.char
        else:
            return None
    elif isinstance(values, array.array):
        code = values.typecode
        if code in "lLbBhHiIqQ":
            code = _INT_CODES[values.itemsize]["lLbBhHiIqQ".index(code) % 2]
        elif code not in "fd":
            return None
    elif isinstance(values, (bytes, bytearray, memoryview, str)):
        return Format.char
    else:
        return None
    for fmt, (c, scale) in _ELEMENT.items():
        if c == code and scale is None:
            return fmt
    return None


def encode(values: Any, fmt: Any = None, as_float: bool = False) -> Tuple[Union["Format", int], bytes, int]:
    """(format, payload bytes, element count) of values for ox_mkn_add_record.

    fmt None takes the format from a numpy dtype, an array.array's type, or
    bytes/str (char).  Integers must fit the format exactly; fixed-point
    formats take raw integers, or real numbers with as_float=True (the nearest
    raw value, as ``mknt build`` rounds).
    """
    if fmt is None:
        fmt = _format_from_type(values)
        if fmt is None:
            raise TypeError(
                f"cannot tell the data format of a {type(values).__name__}: give format=..."
            )
    fmt = format_of(fmt)
    if fmt == Format.char:
        if isinstance(values, str):
            payload = values.encode("utf-8")
        elif np is not None and isinstance(values, np.ndarray):
            payload = np.ascontiguousarray(values).tobytes()
        else:
            try:
                payload = bytes(memoryview(values).cast("B"))
            except TypeError:
                raise TypeError("a char record takes bytes or a str") from None
        return fmt, payload, len(payload)
    code, scale = element(fmt)
    if isinstance(values, (str, bytes)) and code != "B":
        raise TypeError(f"a {format_name(fmt) or fmt} record takes numbers, not {type(values).__name__}")
    if np is not None and isinstance(values, np.ndarray) and not as_float:
        want = np.dtype(code)
        if values.dtype.newbyteorder("=") == want.newbyteorder("=") and values.dtype.kind in "iuf":
            flat = np.ascontiguousarray(values.astype(want, copy=False)).ravel()
            return fmt, flat.tobytes(), flat.size
    if np is not None and isinstance(values, np.ndarray):
        items = values.ravel().tolist()
    elif isinstance(values, (bytes, bytearray)):
        items = list(values)
    else:
        items = list(values)
    if as_float:
        if scale is None:
            raise BadValueError(f"as_float applies to the fixed-point formats, not {format_name(fmt) or fmt}")
        raws = []
        lo, hi = _range(code) or (0, 0)  # a fixed-point format's raw type is an integer
        for v in items:
            raw = round(float(v) * scale) if math.isfinite(float(v)) else None
            if raw is None or not lo <= raw <= hi:
                raise BadValueError(f"value {v!r} is out of range for {format_name(fmt)}")
            raws.append(raw)
        items = raws
    limits = _range(code)
    checked = []
    for v in items:
        if isinstance(v, (bool, str, bytes)) or (np is not None and isinstance(v, np.bool_)):
            raise TypeError(f"value {v!r} is not a number")
        if code in "fd":
            if not isinstance(v, numbers.Real):
                raise TypeError(f"value {v!r} is not a number")
            v = float(v)
            if code == "f" and math.isfinite(v) and abs(v) > _FLOAT32_MAX:
                raise BadValueError(f"value {v!r} is out of range for f32")
        else:
            try:
                v = operator.index(v)  # ints, numpy integers; never a float
            except TypeError:
                raise TypeError(f"value {v!r} is not an integer (format {format_name(fmt) or fmt})") from None
            if limits is not None and not limits[0] <= v <= limits[1]:
                raise BadValueError(f"value {v!r} is out of range for {format_name(fmt) or fmt}")
        checked.append(v)
    items = checked
    payload = array.array(code, items).tobytes()
    return fmt, payload, len(items)

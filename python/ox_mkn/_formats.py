"""Data formats: their names, element types, and values to payload bytes."""

import array
import ctypes
import enum
import numbers
import operator
import os
import struct
import warnings
from typing import Any, List, Optional, Tuple, Union

from . import _abi
from ._errors import BadValueError, RoundingWarning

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
    with a ``name`` as a Format has, the library's spelling of it ("20"), so
    that code reading ``record.format.name`` works on every record.  Its
    records are bytes, as ``none``'s are."""

    __slots__ = ()

    @property
    def name(self) -> str:
        return _table()[int(self)].name

    @property
    def value(self) -> int:
        return int(self)

    def __reduce__(self) -> Any:
        return (OtherFormat, (int(self),))


class _Entry:
    """A format as the library's table (ox_mkn_format_info_of) gives it, with
    the struct code of its stored elements (a fixed-point format's raw
    integers) and its fixed-point scale (None for the other kinds)."""

    __slots__ = ("name", "size", "kind", "is_signed", "code", "scale", "value_kind")

    def __init__(self, info: Any) -> None:
        self.name = info.name.decode("ascii")
        self.size = info.element_size
        self.kind = info.kind
        self.is_signed = bool(info.is_signed)
        self.value_kind = info.value_kind
        if self.kind == _abi.KIND_FLOAT:
            self.code = "f" if self.size == 4 else "d"
        elif self.kind in (_abi.KIND_SIGNED, _abi.KIND_UNSIGNED, _abi.KIND_FIXED):
            self.code = _INT_CODES[self.size][0 if self.is_signed else 1]
        else:
            self.code = "B"
        self.scale: Optional[float] = float(1 << info.fraction_bits) if self.kind == _abi.KIND_FIXED else None


_entries: Optional[List[_Entry]] = None


def _table() -> List[_Entry]:
    """The library's format table, read once."""
    global _entries
    if _entries is None:
        from . import _lib

        lib = _lib.lib()
        entries = []
        for fmt in range(256):
            info = _abi.FormatInfo()
            info.struct_size = ctypes.sizeof(info)
            _lib.check_code(lib.ox_mkn_format_info_of(fmt, ctypes.byref(info)), f"format {fmt}")
            entries.append(_Entry(info))
        _entries = entries
    return _entries


def format_of(value: Any) -> Union["Format", OtherFormat]:
    """A Format for a known id, an OtherFormat for the other ids 0..255.
    Accepts a Format, an int (numpy integer scalars too) or a format name as
    the library's table spells it ("s16", "20")."""
    if isinstance(value, str):
        from . import _lib

        found = ctypes.c_uint32()
        raw = value.encode("utf-8")
        if _lib.lib().ox_mkn_format_by_name(raw, len(raw), ctypes.byref(found)) != _abi.OK:
            raise BadValueError(f"unknown format {value!r}")
        value = found.value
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


def element(fmt: Any) -> Tuple[str, Optional[float]]:
    """(struct code, scale) of a format's elements, from the library's table;
    ("B", None) for the formats without an element type and for char."""
    entry = _table()[int(fmt)] if 0 <= int(fmt) <= 255 else _table()[255]
    return entry.code, entry.scale


def is_fixed(fmt: Any) -> bool:
    return element(fmt)[1] is not None


def element_size(fmt: Any) -> int:
    return struct.calcsize(element(fmt)[0])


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
    for fmt in Format:
        entry = _table()[fmt]
        if entry.code == code and entry.kind in (_abi.KIND_SIGNED, _abi.KIND_UNSIGNED, _abi.KIND_FLOAT):
            return fmt
    return None


def _report() -> Any:
    report = _abi.ValueReport()
    report.struct_size = ctypes.sizeof(report)
    return report


def _stored_text(report: Any) -> str:
    if report.value_kind == _abi.VALUE_REAL:
        return repr(report.stored.f)
    return str(report.stored.s if report.value_kind == _abi.VALUE_SIGNED else report.stored.u)


def _encode_numbers(fmt: int, items: List[Any], reals: bool, exact: bool) -> bytes:
    """The elements of fmt for items through the library's encoders and its
    one rounding rule: reals as doubles (ox_mkn_encode_doubles), else Python
    ints taken exactly (ox_mkn_encode_int64s, or _uint64s past 2^63).  A
    number refused by the library raises BadValueError; a rounded one warns
    (RoundingWarning), or raises BadValueError with exact=True."""
    from . import _lib

    lib = _lib.lib()
    entry = _table()[fmt]
    name = entry.name
    n = len(items)
    out = ctypes.create_string_buffer(max(n * entry.size, 1))
    report = _report()
    if reals:
        given: Any = (_abi.c_double * n)(*items) if n else None
        code = lib.ox_mkn_encode_doubles(fmt, given, n, out, n * entry.size, ctypes.byref(report))
    else:
        # Python ints of any size: those beyond 64 bits are out of range for every format.
        for i, v in enumerate(items):
            if not -(1 << 63) <= v < (1 << 64):
                raise BadValueError(f"value {v!r} is out of range for {name}")
        unsigned = any(v >= (1 << 63) for v in items)
        if unsigned and any(v < 0 for v in items):
            first = next(i for i, v in enumerate(items) if v < 0)
            raise BadValueError(f"value {items[first]!r} is out of range for {name}")
        if unsigned:
            code = lib.ox_mkn_encode_uint64s(fmt, (_abi.c_u64 * n)(*items), n, out, n * entry.size,
                                             ctypes.byref(report))
        else:
            given = (_abi.c_i64 * n)(*items) if n else None
            code = lib.ox_mkn_encode_int64s(fmt, given, n, out, n * entry.size, ctypes.byref(report))
    if code != _abi.OK:
        if report.status == _abi.VALUES_NOT_A_NUMBER:
            raise BadValueError(f"value {items[report.index]!r} is not a number, which {name} cannot hold")
        if code == _abi.BAD_DATA:
            raise BadValueError(f"value {items[report.index]!r} is out of range for {name}")
        _lib.check_code(code, f"cannot encode values for {name}")
    if report.status == _abi.VALUES_ROUNDED and entry.kind == _abi.KIND_FIXED:
        message = (f"value {items[report.index]!r} cannot be held exactly by {name}: "
                   f"it is stored as {_stored_text(report)}")
        if exact:
            raise BadValueError(message)
        warnings.warn(message, RoundingWarning, stacklevel=4)
    return out.raw[: n * entry.size]


def encode(values: Any, fmt: Any = None, as_float: bool = False,
           exact: bool = False) -> Tuple[Union["Format", int], bytes, int]:
    """(format, payload bytes, element count) of values for ox_mkn_add_record.

    fmt None takes the format from a numpy dtype, an array.array's type, or
    bytes/str (char).  Numbers go through the library's encoders: integers
    must fit the format exactly; fixed-point formats take raw integers, or
    real numbers with as_float=True, stored as the nearest value the format
    holds (the library's rule: halves away from zero) with a RoundingWarning
    when that is not the number, refused with exact=True.
    """
    if fmt is None:
        fmt = _format_from_type(values)
        if fmt is None:
            raise TypeError(
                f"cannot tell the data format of a {type(values).__name__}: give format=..."
            )
    fmt = format_of(fmt)
    entry = _table()[fmt]
    if entry.kind == _abi.KIND_CHARS:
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
    code, scale = entry.code, entry.scale
    if isinstance(values, str) or (isinstance(values, bytes) and code != "B"):
        # The library refuses characters for any format but char.
        from . import _lib

        report = _report()
        result = _lib.lib().ox_mkn_encode_chars(int(fmt), b"", 0, None, 0, ctypes.byref(report))
        if result != _abi.OK:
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
    if as_float and scale is None:
        raise BadValueError(f"as_float applies to the fixed-point formats, not {format_name(fmt) or fmt}")
    reals = as_float or entry.kind == _abi.KIND_FLOAT
    checked = []
    for v in items:
        if isinstance(v, (bool, str, bytes)) or (np is not None and isinstance(v, np.bool_)):
            raise TypeError(f"value {v!r} is not a number")
        if reals:
            if not isinstance(v, numbers.Real):
                raise TypeError(f"value {v!r} is not a number")
            try:
                v = float(v)
            except OverflowError:
                raise BadValueError(f"value {v!r} is out of range for {format_name(fmt) or fmt}") from None
        else:
            try:
                v = operator.index(v)  # ints, numpy integers; never a float
            except TypeError:
                raise TypeError(f"value {v!r} is not an integer (format {format_name(fmt) or fmt})") from None
        checked.append(v)
    if scale is not None and not as_float:
        # Raw fixed-point integers: the integer format of the same size and sign.
        raw_format = next(f for f in Format if _table()[f].kind in (_abi.KIND_SIGNED, _abi.KIND_UNSIGNED)
                          and _table()[f].code == code)
        payload = _encode_numbers(int(raw_format), checked, False, exact)
    else:
        payload = _encode_numbers(int(fmt), checked, reals, exact)
    return fmt, payload, len(checked)

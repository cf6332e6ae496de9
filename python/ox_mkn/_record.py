"""One record of a blob: its header's fields, its payload and its values,
read through the blob it belongs to."""

import array
import ctypes
import functools
from typing import TYPE_CHECKING, Any, Callable, Optional, TypeVar, Union, cast

from . import _abi, _lib
from ._errors import BadValueError, ScrambledError
from ._formats import Format, OtherFormat, element, element_size, format_name, format_of, np
from ._keys import KeyLike, key_bytes, key_id

if TYPE_CHECKING:
    from ._blob import Blob


# Where ox_mkn_record_place puts a record, as the section it counts in (the
# filler closes section 1).
_SECTION_OF_PLACE = {_abi.PLACE_UNKNOWN: None, _abi.PLACE_SECTION_1: 1, _abi.PLACE_SECTION_2: 2, _abi.PLACE_FILLER: 1}

_F = TypeVar("_F", bound=Callable[..., Any])


def _reading(method: _F) -> _F:
    """A method that reads the blob's bytes: counted as a call under way, so
    that close() in another thread lets go of the bytes only after it."""

    @functools.wraps(method)
    def counted(self: Any, *args: Any, **kwargs: Any) -> Any:
        blob = getattr(self, "_blob", self)  # a Record's or the Blob's own
        with blob._guard.call(blob):
            return method(self, *args, **kwargs)

    return cast(_F, counted)


class Record:
    """One record of a blob, as the library's walk gives it.

    offset: where its header lies in the blob; size: the whole record, header
    included; format: a Format (or the int for an id without one); name_id,
    key_id (0: stored plain); section: 1, 2 or None (not known); name: from
    the blob's name table, or None.
    """

    __slots__ = ("_blob", "_index", "size", "data_format", "key_id", "name_id", "offset")

    def __init__(self, blob: "Blob", index: int, size: int, data_format: int, key_id: int, name_id: int,
                 offset: int) -> None:
        self._blob = blob
        self._index = index
        self.size = size
        self.data_format = data_format
        self.key_id = key_id
        self.name_id = name_id
        self.offset = offset

    @property
    def format(self) -> Union[Format, OtherFormat]:
        """A Format, or an OtherFormat (an int with a name, "20") for
        an id without an element type."""
        return format_of(self.data_format)

    @property
    def payload_size(self) -> int:
        return self.size - _abi.RECORD_HEADER_SIZE

    @property
    def scrambled(self) -> bool:
        return self.key_id != 0

    @property
    def section(self) -> Optional[int]:
        """1 or 2 as the blob's layout names it (the filler lies in section
        1's room: 1), None when the layout tells no sections."""
        return _SECTION_OF_PLACE[self._blob._place(self._index)]

    @property
    def name(self) -> Optional[str]:
        return self._blob._name_of(self.name_id)

    @property
    def _header(self) -> _abi.RecordHeader:
        return _abi.RecordHeader(self.size, self.data_format, self.key_id, self.name_id)

    @property
    def _payload(self) -> int:
        return self._blob._pin.address + self.offset + _abi.RECORD_HEADER_SIZE

    @property
    def count(self) -> int:
        """The number of whole elements of its format in the payload."""
        return self.payload_size // element_size(self.format)

    @property
    def is_filler(self) -> bool:
        """Whether it is the record that bridges section 1's free tail to
        section 2, as the blob's layout (ox_mkn_inspect) or its store tells
        (ox_mkn_record_place)."""
        return self._blob._place(self._index) == _abi.PLACE_FILLER

    @property
    @_reading
    def stored(self) -> bytes:
        """The payload bytes as stored (still scrambled when key_id is set)."""
        start = self.offset + _abi.RECORD_HEADER_SIZE
        return bytes(self._blob._bytes()[start : start + self.payload_size])

    def _key_for(self, key: Optional[KeyLike]) -> Optional[bytes]:
        """The key to descramble with, or None for a plain record, as the
        library's keyed read (ox_mkn_read_record) judges the record's key id."""
        k = key_bytes(key if key is not None else self._blob.key)
        code = _lib.lib().ox_mkn_read_record(ctypes.byref(self._header), None, k, None, 0)
        if code == _abi.NEEDS_KEY:
            raise ScrambledError(code, _lib.result_name(code),
                                 f"record {self._label()} is scrambled (key id {self.key_id}): give its key")
        if code == _abi.WRONG_KEY:
            raise ScrambledError(
                code, _lib.result_name(code),
                f"record {self._label()} was scrambled under key id {self.key_id}, "
                f"the key's id is {key_id(k)}",
            )
        _lib.check_code(code, f"cannot read record {self._label()}")
        return k if self.key_id != 0 else None

    def _label(self) -> str:
        return self.name or f"{self.name_id} at offset {self.offset}"

    @_reading
    def payload(self, key: Optional[KeyLike] = None) -> bytes:
        """The payload bytes, descrambled (ox_mkn_read_payload) when the record
        is scrambled; key defaults to the blob's key."""
        k = self._key_for(key)
        if k is None:
            return self.stored
        blob = self._blob
        source: Any = self._payload
        if blob._stored is not None and k != blob.key:
            # A blob of the opposite order was converted with its own key; a
            # record under another key reads right from the conversion with it.
            start = self.offset + _abi.RECORD_HEADER_SIZE
            source = ctypes.create_string_buffer(
                bytes(blob._converted(k)[start : start + self.payload_size]), max(self.payload_size, 1)
            )
        out = ctypes.create_string_buffer(max(self.payload_size, 1))
        code = _lib.lib().ox_mkn_read_record(ctypes.byref(self._header), source, k, out, self.payload_size)
        _lib.check_code(code, f"cannot read the payload of record {self._label()}")
        return out.raw[: self.payload_size]

    @_reading
    def values(self, key: Optional[KeyLike] = None, *, as_float: bool = False) -> Any:
        """The values: a numpy array of the format's dtype (a view into the blob
        for a plain record), or an array.array without numpy; bytes for char.
        Only whole elements count.  as_float=True gives float64 values, the
        fixed-point formats scaled (raw / 65536 or raw / 256)."""
        fmt = self.format
        if fmt == Format.char:
            if as_float:
                raise BadValueError("a char record has no numbers")
            return self.payload(key)
        code, scale = element(fmt)
        n = self.count
        k = self._key_for(key)
        if np is not None:
            if k is None:
                start = self.offset + _abi.RECORD_HEADER_SIZE
                raw = np.frombuffer(self._blob._bytes(), dtype=np.dtype(code), count=n, offset=start)
            else:
                raw = np.frombuffer(bytearray(self.payload(k)), dtype=np.dtype(code), count=n)
            if not as_float:
                return raw
            out = raw.astype(np.float64)
            return out / scale if scale else out
        raw = array.array(code)
        raw.frombytes((self.stored if k is None else self.payload(k))[: n * raw.itemsize])
        if not as_float:
            return raw
        return array.array("d", (v / scale for v in raw) if scale else raw)

    def __repr__(self) -> str:
        fmt = format_name(self.format) or str(int(self.format))
        name = f" {self.name}" if self.name else ""
        return (
            f"<Record{name} name_id={self.name_id} {fmt} x{self.count} offset={self.offset} "
            f"size={self.size} key_id={self.key_id} section={self.section}>"
        )


# Record.section of each ox_mkn_record_place.

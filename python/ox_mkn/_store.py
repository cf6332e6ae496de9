"""Building blobs: a store context of the library, owned by a Python object."""

import ctypes
from typing import Any, Optional

from . import _abi, _lib
from ._blob import Blob
from ._keys import KeyLike, key_bytes
from ._errors import BadValueError, Error
from ._lib import error_for
from ._formats import encode, format_of


def _name_arg(name: int, section: int) -> int:
    if isinstance(name, bool) or not isinstance(name, int):
        raise TypeError(f"a name id is an int, not {type(name).__name__}")
    if not 0 <= name <= 0xFFFF:
        raise BadValueError(f"name id {name} is outside 0..65535")
    if section not in (1, 2):
        raise BadValueError(f"section is 1 or 2, not {section!r}")
    return name | (_abi.SECTION_2 if section == 2 else 0)


def _capacity(value: int, what: str) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= _lib.MAX_LENGTH:
        raise BadValueError(f"{what} is an int from 0 to {_lib.MAX_LENGTH}")
    return value


class Store:
    """A store with two sections of fixed capacity (ox_mkn_init).

    add() adds or replaces records, prepare() gives the blob's bytes (a copy:
    the library's view into the store dies with the next change), blob() the
    same as a Blob.  Freed by close(), a with block, or garbage collection.
    """

    def __init__(self, section1_capacity: int, section2_capacity: int = 0, *, flags: int = 0) -> None:
        self._lib = _lib.lib()
        c1 = _capacity(section1_capacity, "section1_capacity")
        c2 = _capacity(section2_capacity, "section2_capacity")
        self._context = self._lib.ox_mkn_init(_capacity(flags, "flags"), c1, c2)
        if not self._context:
            self._context = None
            raise MemoryError(
                f"ox_mkn_init refused capacities {c1} and {c2} (no memory, or more than a blob can hold)"
            )

    @classmethod
    def _adopt(cls, context: Any) -> "Store":
        store = cls.__new__(cls)
        store._lib = _lib.lib()
        store._context = context
        return store

    @classmethod
    def from_blob(cls, blob: Any) -> "Store":
        """A store holding a blob's records in section 1 (ox_mknt_to_mkn): its
        header as it is, section 1's capacity the blob's size less 24, section
        2 empty.  blob: a Blob, or any buffer of blob bytes (only read)."""
        pin = None
        if isinstance(blob, Blob):
            desc = blob._pin.descriptor(blob.size)
        else:
            pin = _lib.Pinned(blob)
            desc = pin.descriptor()
        try:
            context = _lib.lib().ox_mknt_to_mkn(ctypes.byref(desc))
        finally:
            if pin is not None:
                pin.release()
        if not context:
            raise error_for(_abi.BAD_ARGUMENT, "ox_mknt_to_mkn takes a blob of at least 24 bytes")
        return cls._adopt(context)

    @property
    def _ctx(self) -> Any:
        if self._context is None:
            raise BadValueError("the store is closed")
        return self._context

    def _check(self, code: int, what: str) -> None:
        if code != _abi.OK:
            raise error_for(code, what)

    def add(self, name: int, values: Any, *, format: Any = None, section: int = 1, key: Optional[KeyLike] = None,
            as_float: bool = False) -> None:
        """Adds a record, or replaces the one of the same format and name in
        that section.  values: a numpy array or array.array (format from its
        type unless given), bytes or str (char), or a sequence of numbers with
        format given.  Fixed-point formats take raw integers, or real numbers
        with as_float=True.  key (16 bytes): store it scrambled."""
        target = _name_arg(name, section)
        fmt, payload, count = encode(values, format, as_float)
        k = key_bytes(key)
        if len(payload) != count * self._lib.ox_mkn_get_data_size(int(fmt)):
            raise Error(None, None, "payload length and element count disagree")  # never passed down
        data = ctypes.create_string_buffer(payload, max(len(payload), 1))
        code = self._lib.ox_mkn_add_record(self._ctx, int(fmt), target, data, count, k)
        self._check(code, f"cannot add record {name} ({len(payload)} payload bytes) to section {section}")

    def delete(self, name: int, format: Any, *, section: int = 1) -> None:
        """Removes the record of that format and name from the section."""
        target = _name_arg(name, section)
        fmt = int(format_of(format))
        self._check(
            self._lib.ox_mkn_delete_record(self._ctx, fmt, target),
            f"no record of format {fmt} and name {name} in section {section}",
        )

    def reset(self) -> None:
        """Empties both sections."""
        self._check(self._lib.ox_mkn_reset(self._ctx), "cannot reset")

    @property
    def enabled(self) -> bool:
        return bool(self._ctx.contents.enabled)

    @enabled.setter
    def enabled(self, value: bool) -> None:
        self._check(self._lib.ox_mkn_enable(self._ctx, 1 if value else 0), "cannot enable")

    def merge(self, source: "Store") -> None:
        """Copies every record of another store into this one (ox_mkn_merge);
        records that do not fit are skipped."""
        if not isinstance(source, Store):
            raise TypeError("merge takes a Store")
        self._check(self._lib.ox_mkn_merge(self._ctx, source._ctx), "cannot merge a store into itself")

    def prepare(self, section: int = 2) -> bytes:
        """The blob's bytes: both sections with section=2 when section 2 holds
        records (the free tail of section 1 bridged by a filler record),
        section 1 alone with section=1 (ox_mkn_prepare)."""
        if section not in (1, 2):
            raise BadValueError(f"section is 1 or 2, not {section!r}")
        view = self._lib.ox_mkn_prepare(self._ctx, _abi.SECTION_2 if section == 2 else 0)
        return ctypes.string_at(view.data, view.length)

    def blob(self, section: int = 2, **kwargs: Any) -> Blob:
        """prepare() as a Blob whose records know their sections."""
        data = self.prepare(section)
        return Blob(data, _sections=(self.section1_count, self.section2_count if section == 2 else 0), **kwargs)

    def _field(self, name: str) -> int:
        return int(getattr(self._ctx.contents, name))

    @property
    def section1_used(self) -> int:
        return self._field("section1_used")

    @property
    def section2_end(self) -> int:
        return self._field("section2_end")

    @property
    def section1_count(self) -> int:
        return self._field("section1_count")

    @property
    def section2_count(self) -> int:
        return self._field("section2_count")

    @property
    def section1_capacity(self) -> int:
        return self._field("section1_capacity")

    @property
    def section2_capacity(self) -> int:
        return self._field("section2_capacity")

    @property
    def flags(self) -> int:
        return int(self._ctx.contents.header.flags)

    def close(self) -> None:
        if getattr(self, "_context", None) is not None:
            self._lib.ox_mkn_uninit(self._context)
            self._context = None

    def __del__(self) -> None:
        self.close()

    def __enter__(self) -> "Store":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        if self._context is None:
            return "<Store (closed)>"
        return (
            f"<Store section 1: {self.section1_count} records, {self.section1_used}/"
            f"{self.section1_capacity} bytes; section 2: {self.section2_count} records, "
            f"capacity {self.section2_capacity}>"
        )

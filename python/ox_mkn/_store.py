"""Building blobs: a store context of the library, owned by a Python object."""

import contextlib
import ctypes
import threading
from typing import Any, Iterator, List, Optional, Tuple

from . import _abi, _lib
from ._blob import Blob
from ._describe import Inspection
from ._keys import KeyLike, key_bytes
from ._errors import BadValueError, Error, NoRoomError, NotPicklableError
from ._lib import error_for
from ._formats import encode, format_of


def _name_arg(name: int, section: int) -> int:
    number = _lib.in_range(name, "a name id", _abi.MAX_U16)
    if section not in (1, 2):
        raise BadValueError(f"section is 1 or 2, not {section!r}")
    return number | (_abi.SECTION_2 if section == 2 else 0)


def _capacity(value: int, what: str) -> int:
    try:
        return _lib.u32(value, what)
    except TypeError as error:  # a capacity of 1.5 has long been a bad value
        raise BadValueError(str(error)) from None


def _unpickle_store(state: Tuple[int, int, int, bool], records: List[Tuple[int, int, int, bytes]]) -> "Store":
    section1_capacity, section2_capacity, flags, enabled = state
    store = Store(section1_capacity, section2_capacity, flags=flags)
    size = store._lib.ox_mkn_get_data_size
    for fmt, name_id, section, payload in records:
        target = name_id | (_abi.SECTION_2 if section == 2 else 0)
        store._add(fmt, target, payload, len(payload) // size(fmt), None, f"cannot rebuild record {name_id}")
    store.enabled = enabled
    return store


class Store:
    """A store with two sections of fixed capacity (ox_mkn_init).

    add() adds or replaces records, prepare() gives the blob's bytes (a copy:
    the library's view into the store dies with the next change), blob() the
    same as a Blob.  Freed by close(), a with block, or garbage collection.

    Threads: a Store may be shared.  The library lets one thread at a time use
    a context, so each method holds the store's lock across its library call
    (calls from several threads run one after another, never corrupt the
    store); close() waits for a call under way and every later call raises
    BadValueError.  merge() holds both stores' locks.

    A Store pickles as its records and capacities (and flags and enabled
    state) and is rebuilt by adding them again, into the same bytes.  Two
    kinds of store do not pickle, since the library cannot rebuild them
    (NotPicklableError says which): one holding a scrambled record (adding
    takes plain values and scrambles them; a scrambled record's stored bytes
    and key id cannot be put back without its key), and one from from_blob
    whose header words differ from those ox_mkn_init writes.  A store from
    from_blob pickles only when adding its records again gives the same
    bytes: not one with a record that holds no whole number of elements, nor
    one with two records of one format and name id in a section.
    """

    _from_blob = False  # made by from_blob: bytes the library did not write

    def __init__(self, section1_capacity: int, section2_capacity: int = 0, *, flags: int = 0) -> None:
        self._lib = _lib.lib()
        self._lock = threading.RLock()
        self._context: Any = None
        c1 = _capacity(section1_capacity, "section1_capacity")
        c2 = _capacity(section2_capacity, "section2_capacity")
        self._context = self._lib.ox_mkn_init(_capacity(flags, "flags"), c1, c2)
        if not self._context:
            self._context = None
            raise error_for(
                _abi.NO_MEMORY, f"ox_mkn_init refused capacities {c1} and {c2} (no memory, or more than a blob can hold)"
            )

    @classmethod
    def _adopt(cls, context: Any) -> "Store":
        store = cls.__new__(cls)
        store._lib = _lib.lib()
        store._lock = threading.RLock()
        store._context = context
        return store

    @classmethod
    def from_blob(cls, blob: Any) -> "Store":
        """A store holding a blob's records in section 1 (ox_mknt_to_mkn): its
        header as it is, section 1's capacity the blob's size less 24, section
        2 empty.  blob: a Blob, or any buffer of blob bytes (only read)."""
        if isinstance(blob, Blob):
            with blob._guard.call(blob):  # a close() in another thread waits for the copy
                context = _lib.lib().ox_mknt_to_mkn(ctypes.byref(blob._pin.descriptor(blob.size)))
        else:
            pin = _lib.Pinned(blob)
            try:
                context = _lib.lib().ox_mknt_to_mkn(ctypes.byref(pin.descriptor()))
            finally:
                pin.release()
        if not context:
            raise error_for(_abi.BAD_ARGUMENT, "ox_mknt_to_mkn takes a blob of at least 24 bytes")
        store = cls._adopt(context)
        store._from_blob = True
        return store

    @contextlib.contextmanager
    def _using(self) -> Iterator[Any]:
        """The context, with the store's lock held until the block ends."""
        with self._lock:
            if self._context is None:
                raise BadValueError("the store is closed")
            yield self._context

    def _check(self, code: int, what: str) -> None:
        if code != _abi.OK:
            raise error_for(code, what)

    def add(self, name: int, values: Any, *, format: Any = None, section: int = 1, key: Optional[KeyLike] = None,
            as_float: bool = False, exact: bool = False) -> None:
        """Adds a record, or replaces the one of the same format and name in
        that section.  values: a numpy array or array.array (format from its
        type unless given), bytes or str (char), or a sequence of numbers with
        format given.  The library encodes the numbers: an integer out of its
        format's range, or NaN for a format without one, raises
        BadValueError.  Fixed-point formats take raw integers, or real
        numbers with as_float=True, stored as the nearest value the format
        holds (halves away from zero) with a RoundingWarning when that is not
        the number; exact=True raises BadValueError instead.  key (16 bytes):
        store it scrambled."""
        target = _name_arg(name, section)
        size = getattr(values, "size", None)  # a numpy array's, checked before any copy is made
        if isinstance(size, int):
            _lib.u32(size, "a record's element count")
        fmt, payload, count = encode(values, format, as_float, exact)
        _lib.u32(count, "a record's element count")
        _lib.u32(len(payload), "a record's payload size")
        k = key_bytes(key)
        if len(payload) != count * self._lib.ox_mkn_get_data_size(int(fmt)):
            raise Error(None, None, "payload length and element count disagree")  # never passed down
        self._add(int(fmt), target, payload, count, k, f"cannot add record {name} to section {section}")

    def _add(self, fmt: int, target: int, payload: bytes, count: int, key: Optional[bytes], what: str) -> None:
        data = ctypes.create_string_buffer(payload, max(len(payload), 1))
        with self._using() as context:
            code = self._lib.ox_mkn_add_record(context, fmt, target, data, count, key)
            if code == _abi.NO_ROOM:
                c = context.contents
                if target & _abi.SECTION_2:
                    section, room = 2, c.section2_capacity - (c.section2_end - c.section1_capacity)
                else:
                    section, room = 1, c.section1_capacity - c.section1_used
                needed = _abi.RECORD_HEADER_SIZE + len(payload)
                detail = f"{what}: the record takes {needed} bytes, section {section} has {room} free"
                if needed <= room:
                    detail += (" (while section 2 holds records, section 1 may not keep 1 to 7 bytes free: "
                               "a filler record's 8-byte header bridges its free tail)")
                error = error_for(code, detail)
                assert isinstance(error, NoRoomError)
                error.needed, error.room = needed, room
                raise error
        self._check(code, what)

    def delete(self, name: int, format: Any, *, section: int = 1) -> None:
        """Removes the record of that format and name from the section."""
        target = _name_arg(name, section)
        fmt = int(format_of(format))
        with self._using() as context:
            code = self._lib.ox_mkn_delete_record(context, fmt, target)
        self._check(code, f"no record of format {fmt} and name {name} in section {section}")

    def reset(self) -> None:
        """Empties both sections."""
        with self._using() as context:
            self._check(self._lib.ox_mkn_reset(context), "cannot reset")

    @property
    def enabled(self) -> bool:
        with self._using() as context:
            return bool(context.contents.enabled)

    @enabled.setter
    def enabled(self, value: bool) -> None:
        with self._using() as context:
            self._check(self._lib.ox_mkn_enable(context, 1 if value else 0), "cannot enable")

    def merge(self, source: "Store") -> None:
        """Copies every record of another store into this one (ox_mkn_merge);
        records that do not fit are skipped."""
        if not isinstance(source, Store):
            raise TypeError("merge takes a Store")
        # Both locks, always in one order, so that a.merge(b) and b.merge(a)
        # in two threads cannot wait for each other.
        first, second = sorted((self, source), key=id)
        with first._using(), second._using():
            code = self._lib.ox_mkn_merge(self._context, source._context)
        self._check(code, "cannot merge a store into itself")

    def prepare(self, section: int = 2) -> bytes:
        """The blob's bytes: both sections with section=2 when section 2 holds
        records (the free tail of section 1 bridged by a filler record),
        section 1 alone with section=1 (ox_mkn_prepare)."""
        return self.prepare_described(section)[0]

    def prepare_described(self, section: int = 2) -> Tuple[bytes, Inspection]:
        """prepare()'s bytes with the store's own description of them
        (ox_mkn_prepare_described): an Inspection whose sections and filler
        are the ones the store made, which the bytes alone cannot always
        tell (a record of format none and name 0 the store holds at the end
        of section 1 is a record, not the filler)."""
        if section not in (1, 2):
            raise BadValueError(f"section is 1 or 2, not {section!r}")
        with self._using() as context:
            view = _abi.Buffer()
            raw = _abi.Inspection(struct_size=ctypes.sizeof(_abi.Inspection))
            code = self._lib.ox_mkn_prepare_described(
                context, _abi.SECTION_2 if section == 2 else 0, ctypes.byref(view), ctypes.byref(raw)
            )
            self._check(code, "cannot prepare the store")
            data = ctypes.string_at(view.data, view.length)  # copied before another call changes it
        return data, Inspection(raw)

    def blob(self, section: int = 2, **kwargs: Any) -> Blob:
        """prepare() as a Blob whose records know their sections and filler
        from the store."""
        data, layout = self.prepare_described(section)
        return Blob(data, _layout=layout, **kwargs)

    def _field(self, name: str) -> int:
        with self._using() as context:
            return int(getattr(context.contents, name))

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
        with self._using() as context:
            return int(context.contents.header.flags)

    def __reduce__(self) -> Any:
        with self._lock:  # one state of the store
            with self._using() as context:
                c = context.contents
                header = c.header
                state = (c.section1_capacity, c.section2_capacity, int(header.flags), bool(c.enabled))
                if (header.version1, header.version2) != (_abi.BLOB_VERSION1, _abi.BLOB_VERSION2):
                    raise NotPicklableError(
                        f"a store whose header has version words 0x{header.version1:08x} 0x{header.version2:08x} "
                        "does not pickle: ox_mkn_init writes its own, which the library does not let a caller change"
                    )
            blob = self.blob()
            try:
                records: List[Tuple[int, int, int, bytes]] = []
                seen = set()
                size = self._lib.ox_mkn_get_data_size
                for r in blob:
                    if r.is_filler:
                        continue
                    if r.key_id:
                        raise NotPicklableError(
                            f"a store with a scrambled record (name id {r.name_id}, key id {r.key_id}) does not "
                            "pickle: the library adds plain values only, and cannot put a scrambled record's "
                            "stored bytes back without its key"
                        )
                    fmt, stored = int(r.data_format), r.stored
                    element = size(fmt)
                    if element and len(stored) % element:
                        raise NotPicklableError(
                            f"a store whose record of name id {r.name_id} holds {len(stored)} bytes of format "
                            f"{r.format.name} ({element}-byte elements) does not pickle: the library adds whole "
                            "elements only"
                        )
                    if (fmt, r.name_id, r.section) in seen:
                        raise NotPicklableError(
                            f"a store with two records of format {r.format.name} and name id {r.name_id} in "
                            f"section {r.section} does not pickle: adding the second would replace the first"
                        )
                    seen.add((fmt, r.name_id, r.section))
                    records.append((fmt, r.name_id, r.section or 1, stored))  # a store blob: always 1 or 2
            finally:
                blob.close()
            if self._from_blob:
                # Bytes the library did not write: pickle only what rebuilds
                # into the same bytes, judged by rebuilding them here.
                with _unpickle_store(state, records) as rebuilt:
                    if rebuilt.prepare() != self.prepare():
                        raise NotPicklableError(
                            "a store from a blob whose records the library would lay out otherwise does not "
                            "pickle: adding them again gives other bytes"
                        )
        return (_unpickle_store, (state, records))

    def close(self) -> None:
        """Frees the context, once a call under way in another thread ends."""
        lock = getattr(self, "_lock", None)
        if lock is None:
            return  # __init__ failed before the store had anything
        with lock:
            if self._context is not None:
                self._lib.ox_mkn_uninit(self._context)
                self._context = None

    def __del__(self) -> None:
        self.close()

    def __enter__(self) -> "Store":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        with self._lock:
            if self._context is None:
                return "<Store (closed)>"
            return (
                f"<Store section 1: {self.section1_count} records, {self.section1_used}/"
                f"{self.section1_capacity} bytes; section 2: {self.section2_count} records, "
                f"capacity {self.section2_capacity}>"
            )

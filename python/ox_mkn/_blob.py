"""Reading blobs: records through the library's record walk, values as numpy
views into the blob where no descrambling is needed."""

import ctypes
import mmap
import operator
import os
import struct
from collections.abc import Mapping
from typing import Any, Dict, Iterator, List, Optional, Tuple, Union

from . import _abi, _lib
from ._describe import Inspection, Problem, inspect_view
from ._errors import BadDataError, BadValueError, Error, about_file
from ._formats import Format, format_of, is_fixed, np
from ._byteorder import _opened_copy, change_byte_order, swap_byte_order
from ._gather import ArrayGroup, gathered_arrays
from ._json import blob_to_json
from ._keys import KeyLike, key_bytes, key_id, read_key_file
from ._names import PathLike, as_table
from ._record import Record, _reading

_REF_SIZE = ctypes.sizeof(_abi.RecordRef)
# ox_mkn_record_ref as numpy lays it over the library's array (host order).
_REF_DTYPE = None if np is None else np.dtype(
    [("size", "=u4"), ("format", "u1"), ("key_id", "u1"), ("name_id", "=u2"),
     ("payload_offset", "=u4"), ("payload_length", "=u4")]
)


#: Blob.open copies files smaller than this into memory and maps larger ones
#: unless told (copy=True or False): a copy cannot be cut short by the file
#: shrinking, a mapping saves the memory and the read of a large file.
COPY_BELOW = 64 << 20




def _unpickle_blob(data: bytes, options: Dict[str, Any], path: Optional[str]) -> "Blob":
    blob = Blob(data, **options)
    blob.path = path
    return blob


class ByName(Mapping):
    """A blob's names as a read-only Mapping: each key of blob.keys() to the
    first record of that name, as blob[key] gives it; ``key in`` and get()
    take a name id for a named record too, as the blob does."""

    __slots__ = ("_blob",)

    def __init__(self, blob: "Blob") -> None:
        self._blob = blob

    def __getitem__(self, key: Any) -> "Record":
        return self._blob[key]

    def __contains__(self, key: object) -> bool:
        return key in self._blob

    def __iter__(self) -> Iterator[Union[str, int]]:
        return iter(self._blob.keys())

    def __len__(self) -> int:
        return len(self._blob.keys())

    def __repr__(self) -> str:
        return f"<ByName of {len(self)} names>"


class Blob:
    """A validated MKNT blob and its records.

    ``Blob(data)`` reads any contiguous buffer (bytes, bytearray, memoryview,
    mmap, numpy array) without copying it; ``Blob.open(path)`` maps a file.
    The bytes are judged by the library (ox_mkn_inspect, in either byte
    order): the magic word, the header's size within the buffer, records
    that tile the blob exactly and, unless verify_checksum=False, a checksum
    rule that holds in the blob's own order.  Bytes that are no valid blob
    raise BadDataError, worded by the library, with ``problem`` (a Problem)
    and ``offset``.  ``inspection`` keeps the library's description (header,
    sums, layout).  A blob in the opposite byte order is converted in a
    private copy (``byte_order`` is then "opposite"), with key when one is
    given, so that records a peer of that order scrambled under it read
    right (records under another key are read through a conversion with
    that key); the caller's bytes are only read.

    A blob is a mapping of keys to records, as a group of an HDF5 file is:
    ``blob[key]`` takes a name id (an int, numpy integers too) or a name
    of the blob's name table (a str) and gives the first record of that
    name; ``key in blob`` is true exactly when ``blob[key]`` gives one;
    keys(), items() and get() list and look up the same keys.  Iterating a
    blob gives its records in order (record_at(i) is the i-th), not keys.

    names: a NameTable or the path of a C header (str or pathlib.Path);
    header text goes through NameTable.from_text.  key: the default key of
    values() and payload().  Both optional.

    A Blob pickles as its bytes (as given, in their byte order) and its
    names, never its key: a pickle is often written to disk or sent to other
    machines, and a key in it would be a secret stored in the clear.  The
    receiver passes the key again (values(key), payload(key), or
    Blob(data, key=...) for a blob of the other byte order whose scrambled
    records must convert with it).

    Threads: a Blob may be shared and read by any number of threads at once
    (its Records too); none waits for another.  close() (or garbage
    collection) lets go of the bytes, unmapping a mapped file, once the last
    read under way in another thread ends, and every later read raises
    BadValueError.  Arrays values() returned as views keep the memory alive
    on their own.
    """

    def __init__(self, data: Any, *, names: Any = None, key: Optional[KeyLike] = None, verify_checksum: bool = True,
                 _layout: Optional[Inspection] = None) -> None:
        self._lib = _lib.lib()
        self._guard = _lib.InFlight(Blob._let_go, "blob")
        self._mmap: Optional[mmap.mmap] = None
        self.path: Optional[str] = None  # the file's path, for a blob from Blob.open
        self._pin: Any = None  # a Pinned while the blob is open
        self._views: List[memoryview] = []  # every memoryview made of data, released on failure or close()
        self._record_list: Optional[List[Record]] = []
        self._count = 0
        self._columns: Any = None  # numpy columns of the refs, with numpy
        self._lookup: Optional[Tuple[Any, Dict[Any, int]]] = None  # (the table it was built with, index)
        self._places: Optional[List[int]] = None
        self.size = 0
        self._given = (verify_checksum, _layout)  # for pickling
        try:
            self._load(data, names, key, verify_checksum, _layout)
        except BaseException:
            # Nothing of a failed blob may keep the caller's buffer exported
            # (an mmap could not be closed, a bytearray not resized).
            self._guard.close(self)  # lets go at once: no call can be under way
            raise

    def _load(self, data: Any, names: Any, key: Optional[KeyLike], verify_checksum: bool,
              layout: Optional[Inspection]) -> None:
        self.names = as_table(names)
        self.key = key_bytes(key)
        view = memoryview(data)
        self._views.append(view)
        if not view.c_contiguous:
            raise TypeError("a blob must be a contiguous buffer")
        if view.format != "B" or view.ndim != 1:
            view = view.cast("B")
            self._views.append(view)
        # The bytes as given, judged in their own order.
        self.inspection = found = inspect_view(view)
        if found.problem != Problem.none and (verify_checksum or found.problem != Problem.checksum):
            hint = " (pass verify_checksum=False to read it anyway)" if found.problem == Problem.checksum else ""
            raise found.error(hint)
        self.byte_order = found.byte_order
        self.size = found.size
        self._stored = None  # a blob of the opposite order: its bytes as given
        self._conversions: Dict[Optional[bytes], bytes] = {}
        if found.byte_order == "opposite":
            # The blob's bytes only (not the rest of a large buffer), opened
            # by the library into a host-order copy once; the caller's bytes
            # stay as given for conversions with other keys.
            self._stored = view[: found.size]
            self._views.append(self._stored)
            view = memoryview(_opened_copy(self._stored, self.key))
            self._views.append(view)
        self._view = view
        self._pin = _lib.Pinned(view)
        # A store's blob: the sections and the filler the store made, which
        # its bytes alone cannot always tell.
        self._layout = layout if layout is not None else found
        self._walk()

    def _let_go(self) -> None:
        """Releases the buffer and unmaps the file; run once, when the blob is
        closed and no call is under way.  Arrays values() returned keep their
        own hold on the memory: while one lives, the mmap stays mapped (it is
        unmapped when the last such array and the blob are gone)."""
        try:
            if self._pin is not None:
                self._pin.release()
            for view in reversed(self._views):
                view.release()
            self._views.clear()
            if self._mmap is not None:
                self._mmap.close()
                self._mmap = None
        except BufferError:
            pass  # a values() array still uses the memory

    @classmethod
    def open(cls, path: PathLike, *, copy: Optional[bool] = None, **kwargs: Any) -> "Blob":
        """A blob from a file.  copy=True reads the file into memory; copy=False
        maps it read-only (zero copy; close() or a with block unmaps it); the
        default, None, copies files under COPY_BELOW bytes (64 MiB) and maps
        larger ones.

        A mapped file must not shrink while the blob is open: reading a page
        past the file's new end makes the system stop the interpreter with
        SIGBUS, which no Python code can catch.  Map only files no other
        program truncates or rewrites meanwhile; copy the others.  A file
        that holds no valid blob raises BadDataError (and is unmapped)."""
        with open(os.fspath(path), "rb") as f:
            size = os.fstat(f.fileno()).st_size
            if copy is None:
                copy = size < COPY_BELOW
            if copy or not size:
                try:
                    blob = cls(f.read(), **kwargs)
                except Error as e:
                    raise about_file(e, path) from None
                blob.path = os.fspath(path)
                return blob
            mapped = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        try:
            blob = cls(mapped, **kwargs)
        except BaseException as e:
            mapped.close()
            if isinstance(e, Error):
                raise about_file(e, path) from None
            raise
        blob._mmap = mapped
        blob.path = os.fspath(path)
        return blob

    def _bytes(self) -> memoryview:
        """The host-order bytes; only within a call the guard counts."""
        if self._guard.closed:
            raise BadValueError("the blob is closed")
        return self._view

    def _descriptor(self) -> _abi.Buffer:
        return self._pin.descriptor()

    def _converted(self, key: Optional[bytes]) -> Any:
        """The blob's bytes in host order as the conversion with key (None:
        without one) gives them: the blob's own for a host-order blob or the
        key it was converted with, else a private conversion made once."""
        if self._stored is None or key == self.key:
            return self._bytes()
        if key not in self._conversions:
            self._conversions[key] = bytes(_opened_copy(self._stored, key))
        return self._conversions[key]

    def _walk(self) -> None:
        """The records, through the library's batched walk of the host-order
        bytes (which the library has already found to tile the blob): one
        call hands out every record's 16-byte ref, kept as they are (a numpy
        structured array over them when numpy is there); Record objects are
        made only when asked for."""
        lib, desc = self._lib, self._descriptor()
        n = self.inspection.record_count
        refs = (_abi.RecordRef * (n + 1))()  # one spare: room to see a record the inspection did not count
        walk = _abi.Walk()
        count = ctypes.c_uint32(0)
        code = lib.ox_mkn_walk_begin(ctypes.byref(walk), ctypes.byref(desc))
        got = 0
        while code == _abi.OK and got <= n:
            at = ctypes.cast(ctypes.addressof(refs) + got * _REF_SIZE, ctypes.POINTER(_abi.RecordRef))
            code = lib.ox_mkn_walk_many(ctypes.byref(walk), at, n + 1 - got, ctypes.byref(count))
            got += count.value
        if code != _abi.END or walk.end != self.size or got != n:
            # The bytes changed after they were inspected.
            raise BadDataError(
                _abi.BAD_DATA, _lib.result_name(_abi.BAD_DATA),
                f"the record walk disagrees with the inspection (stopped at offset {walk.offset}): "
                "were the bytes changed meanwhile?",
            )
        self._refs = refs
        self._count = n
        self._columns = np.frombuffer(refs, dtype=_REF_DTYPE, count=n) if np is not None else None
        self._places = None
        self._record_list = None
        self._lookup = None
        self._name_cache: Tuple[Any, Dict[int, Optional[str]]] = (None, {})

    def _ref(self, i: int) -> Tuple[int, int, int, int, int, int]:
        """Record i's ref as (size, format, key_id, name_id, payload offset, payload length)."""
        r = self._refs[i]
        h = r.header
        return h.size, h.data_format, h.key_id, h.name_id, r.payload_offset, r.payload_length

    def places(self) -> List[int]:
        """Where each record lies, in chain order, as ox_mkn_record_place
        names it from the blob's layout (_abi.PLACE_*): asked of the library
        once, on first use."""
        if self._places is None:
            place = self._lib.ox_mkn_record_place
            raw = ctypes.byref(self._layout._raw)
            self._places = [int(place(raw, self._ref(i)[4] - _abi.RECORD_HEADER_SIZE)) for i in range(self._count)]
        return self._places

    def _place(self, index: int) -> int:
        return self.places()[index]

    def _name_of(self, name_id: int) -> Optional[str]:
        table = self.names
        if table is None:
            return None
        # The cache is kept with the table it was filled from, swapped as one
        # object: a table assigned to blob.names later is used from then on,
        # and no reader ever sees another table's names.
        cached = self._name_cache
        if cached[0] is not table:
            cached = self._name_cache = (table, {})
        cache = cached[1]
        if name_id not in cache:
            cache[name_id] = table.find(name_id)
        return cache[name_id]

    @property
    def _records(self) -> List[Record]:
        """Every record as a Record, made on first use."""
        if self._record_list is None:
            if self._columns is not None:
                c = self._columns
                rows: Any = zip(c["size"].tolist(), c["format"].tolist(), c["key_id"].tolist(), c["name_id"].tolist(),
                           (c["payload_offset"] - _abi.RECORD_HEADER_SIZE).tolist())
            else:
                rows = ((h.size, h.data_format, h.key_id, h.name_id, r.payload_offset - _abi.RECORD_HEADER_SIZE)
                        for r in self._refs[: self._count] for h in (r.header,))
            self._record_list = [Record(self, i, *row) for i, row in enumerate(rows)]
        return self._record_list

    def _first(self) -> Dict[Any, int]:
        """{name id: index, (name id, format): index, name: index} of each
        first record, built once."""
        lookup = self._lookup
        table = self.names
        if lookup is None or lookup[0] is not table:
            if self._columns is not None:
                ids, fmts = self._columns["name_id"].tolist(), self._columns["format"].tolist()
            else:
                ids = [r.header.name_id for r in self._refs[: self._count]]
                fmts = [r.header.data_format for r in self._refs[: self._count]]
            first: Dict[Any, int] = {}
            named = table is not None
            for i in range(len(ids) - 1, -1, -1):  # backwards: the first record wins
                name_id, fmt = ids[i], fmts[i]
                first[name_id] = first[(name_id, fmt)] = i
                name = table.find(name_id) if named else None  # type: ignore[union-attr]
                if name is not None:  # a str: never equal to an id
                    first[name] = first[(name, fmt)] = i
            lookup = self._lookup = (table, first)
        return lookup[1]

    @property
    @_reading
    def header(self) -> Dict[str, int]:
        """The six header words as a dict (magic, size, version1, version2, flags, checksum)."""
        words = struct.unpack("=6I", self._bytes()[: _abi.BLOB_HEADER_SIZE])
        return dict(zip(("magic", "size", "version1", "version2", "flags", "checksum"), words))

    @property
    def records(self) -> List[Record]:
        return list(self._records)

    def __iter__(self) -> Iterator[Record]:
        return iter(self._records)

    def __len__(self) -> int:
        return self._count

    def find(self, name: Union[str, int], format: Any = None) -> Optional[Record]:
        """The first record of that name (an id, numpy integers too, or a name
        of the blob's table) and, when given, that format; None when there is
        none.  The index of first records is built once, on the first
        lookup."""
        if not isinstance(name, str):
            if isinstance(name, bool) or (np is not None and isinstance(name, np.bool_)):
                return None  # a truth value is no name id, whatever numpy converts it to
            try:
                name = operator.index(name)
            except TypeError:
                return None
        i = self._first().get(name if format is None else (name, int(format_of(format))))
        return None if i is None else self._records[i]

    def __getitem__(self, name: Union[str, int]) -> Record:
        """The first record of a name id (int) or a name (str) of the blob's
        name table; KeyError when there is none.  Positions: record_at(i)."""
        r = self.find(name)
        if r is None:
            raise KeyError(name)
        return r

    def __contains__(self, name: object) -> bool:
        return self.find(name) is not None  # type: ignore[arg-type]  # any other key: False

    def get(self, name: Union[str, int], default: Any = None) -> Any:
        """blob[name], or default when there is no such record."""
        r = self.find(name)
        return default if r is None else r

    def keys(self) -> List[Union[str, int]]:
        """One key per name in the blob, in the order of each name's first
        record: the name where the blob's table gives one, else the name id
        (``blob[id]`` works for a named record too)."""
        seen: Dict[Union[str, int], None] = {}
        for r in self._records:
            name = r.name
            seen.setdefault(r.name_id if name is None else name, None)
        return list(seen)

    def items(self) -> List[Tuple[Union[str, int], Record]]:
        """(key, blob[key]) for each key of keys()."""
        return [(k, self[k]) for k in self.keys()]

    @property
    def by_name(self) -> "ByName":
        """The blob as a collections.abc.Mapping of keys() to first records:
        its len() counts names, not records (len(blob) does), and every
        method a Mapping has agrees with blob[key] and keys()."""
        return ByName(self)

    def record_at(self, index: int) -> Record:
        """The record at position index (from 0, negative from the end)."""
        return self._records[operator.index(index)]

    def values(self, name: Union[str, int], format: Any = None, key: Optional[KeyLike] = None, *,
               as_float: bool = False) -> Any:
        """The values of the first record of that name (and format)."""
        return self[name].values(key, as_float=as_float) if format is None else self._found(name, format).values(
            key, as_float=as_float
        )

    def _found(self, name: Union[str, int], format: Any) -> Record:
        r = self.find(name, format)
        if r is None:
            raise KeyError((name, format))
        return r

    @_reading
    def read_record(self, format: Any, name_id: int, key: Optional[KeyLike] = None) -> bytes:
        """The payload of the first record of that format and name id, read
        with ox_mkn_get_record (descrambled with key when given)."""
        fmt = int(format_of(format))
        name_id = _lib.in_range(name_id, "a name id", 0xFFFF)
        k = key_bytes(key)
        desc = self._descriptor()
        pin = None
        if self._stored is not None and k is not None and k != self.key:
            pin = _lib.Pinned(self._converted(k))  # read right with this key
            desc = pin.descriptor()
        query = _abi.RecordHeader(0, fmt, 0, name_id)
        lib = self._lib
        try:
            _lib.check_code(lib.ox_mkn_get_record(ctypes.byref(desc), k, ctypes.byref(query), None), f"no record of format {fmt} and name id {name_id}")
            if query.size == 0:
                return b""
            out = ctypes.create_string_buffer(query.size)
            _lib.check_code(lib.ox_mkn_get_record(ctypes.byref(desc), k, ctypes.byref(query), out), "cannot read the record")
            return out.raw
        finally:
            if pin is not None:
                pin.release()

    @_reading
    def arrays(self, *, as_float: bool = False) -> "Dict[Tuple[Union[Format, int], int], ArrayGroup]":
        """The values of every plain record (key_id 0), grouped by format and
        element count: {(format, count): ArrayGroup}, in the order each
        group's first record comes in the blob.  A group's ``values`` is a
        (records, count) array of the format's dtype (uint8 for char and the
        formats without an element type), a private copy made in a few
        numpy operations, not one per record: one strided copy when the
        group's records lie at even spacing (as a store writes records of
        one shape), one gather otherwise.  ``index`` holds the records'
        positions in the blob (``blob.records[i]``), ``offset`` their header
        offsets, ``name_id`` their name ids.  as_float=True gives float64
        values, the fixed-point formats scaled, as Record.values does.
        Scrambled records are left out: read them with Record.values(key).
        Without numpy, values is a list of array.array rows (index, offset
        and name_id lists)."""
        return gathered_arrays(self, as_float)

    def frame(self, key: Optional[KeyLike] = None, *, columns: Any = None, filters: Any = None) -> Any:
        """The blob's records as a pandas.DataFrame, as ox_mkn.frame gives
        them, with its columns and filters (pandas is imported here)."""
        from ._frame import frame

        return frame(self, key=key, columns=columns, filters=filters)

    @_reading
    def to_bytes(self) -> bytes:
        """The blob's bytes (its header's size), in host byte order."""
        return bytes(self._bytes()[: self.size])

    @_reading
    def to_json(self, names: Any = None, key: Optional[KeyLike] = None) -> Dict[str, Any]:
        """The document ``mknt json`` writes for this blob, as Python objects:
        without a key (scrambled records as stored, as ``mknt json`` without
        --key-file) unless key is given; the blob's own key is used only when
        passed (``key=blob.key``)."""
        table = as_table(names) if names is not None else self.names
        return blob_to_json(self, table, key_bytes(key))

    @_reading
    def __reduce__(self) -> Any:
        data = bytes(self._stored if self._stored is not None else self._view[: self.size])
        verify, layout = self._given
        # The key stays out of the pickle (see the class docstring).
        options = {"names": self.names, "verify_checksum": verify, "_layout": layout}
        return (_unpickle_blob, (data, options, self.path))

    @property
    def closed(self) -> bool:
        return self._guard.closed

    def close(self) -> None:
        """Releases the buffer (and unmaps a file opened with open()) once the
        calls under way in other threads end; every later read raises
        BadValueError.  Garbage collection does the same."""
        guard = getattr(self, "_guard", None)
        if guard is not None:
            guard.close(self)

    def __del__(self) -> None:
        self.close()

    def __enter__(self) -> "Blob":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<Blob of {self.size} bytes, {self._count} records, {self.byte_order} byte order>"


__all__ = ["ArrayGroup", "Blob", "Record", "change_byte_order", "swap_byte_order", "key_bytes", "key_id", "read_key_file", "is_fixed"]

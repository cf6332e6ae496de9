"""Record names from C header text, read by the library's name reader (the
same reader as the dump's, so a name here is the name ``mknt dump`` prints),
with the library's warnings where a C compiler reads the header otherwise."""

import ctypes
import os
import sys
import warnings as _warnings
from types import FrameType
from typing import Any, Iterator, List, NamedTuple, Optional, Union

PathLike = Union[str, "os.PathLike[str]"]

from . import _abi, _lib


def _caller_level() -> int:
    """The stacklevel, for a warning given in the caller of this function, of
    the first frame outside the package: the user's line that asked for the
    names (NameTable(...), from_file, Blob.open(names=...))."""
    here = os.path.dirname(os.path.abspath(__file__))
    level = 2  # the caller's caller: the first frame past the one that warns
    frame: Optional[FrameType] = sys._getframe(2)
    while frame is not None and os.path.dirname(os.path.abspath(frame.f_code.co_filename)) == here:
        frame = frame.f_back
        level += 1
    return level


class NameWarning(UserWarning):
    """Where a C compiler reads a names header otherwise than the name table
    (the library's words, as ``mknt`` prints them).  ``kind``: what it is
    about, the library's name for it ("dropped", "hidden", "replaced", ...);
    ``line``: the header's 1-based line, 0 for the text as a whole;
    ``related_line``: the other line the message names, or 0; ``message``:
    the text, also ``str(warning)``."""

    def __init__(self, message: str, kind: str, line: int, related_line: int = 0) -> None:
        super().__init__(message)
        self.message = message
        self.kind = kind
        self.line = line
        self.related_line = related_line

    def __reduce__(self) -> Any:
        return (NameWarning, (self.message, self.kind, self.line, self.related_line))

    def __repr__(self) -> str:
        return f"NameWarning({self.message!r}, kind={self.kind!r}, line={self.line})"


class NameEntry(NamedTuple):
    name: str
    value: int
    value_in_text: bool
    name_span: tuple  # (begin, end) byte offsets into the header text
    value_span: tuple  # (0, 0) when the value is implicit


class Declaration(NamedTuple):
    type_name: int
    type_name_length: int
    type_name_kind: int  # 1 the caller's enum_name, 2 ox_mkn_dnid, 3 the older type name
    open_brace: int
    body_begin: int
    close_brace: int
    comma_count: int
    replaces_earlier: bool
    earlier_type_name: int
    earlier_close_brace: int


def _text_bytes(text: Any, what: str) -> bytes:
    if isinstance(text, str):
        return text.encode("utf-8")
    if isinstance(text, (bytes, bytearray, memoryview)):
        return bytes(text)
    raise TypeError(f"{what} is str or bytes, not {type(text).__name__}")


def _decode(raw: bytes) -> str:
    return raw.decode("utf-8", errors="replace")


class NameTable:
    """The record-name table of a header text.

    ``NameTable.from_text(text, enum_name=None)`` (or ``NameTable(text)``)
    reads the text (str or bytes) with ox_mkn_read_names: the declaration is
    the last one of ``enum_name`` that C sees when the text has one, else the
    last one C sees (a declaration inside a comment or a string literal is
    none); ``NameTable.from_file(path)`` reads a header file.  A text without
    one gives a table with ``found`` false that names nothing, so every record
    is unknown, as in the dump.  The text is read up to its first NUL byte, as
    C reads it.  A table pickles as its text.

    Where C reads the header otherwise than the table (a value read another
    way, an enumerator dropped, a declaration replaced or commented out...),
    each place is a ``NameWarning`` given through ``warnings.warn`` and kept
    in ``warnings``, in the order of the lines.  ``prefix_end`` is the length
    of the text's prefix that the library's other readers (the dump) read the
    same declaration from.

    Threads: a NameTable may be shared and read by any number of threads at
    once; none waits for another.  close() (or garbage collection) frees the
    library's table once the last call under way ends, and every later call
    raises BadValueError.
    """

    def __init__(self, text: Union[str, bytes], enum_name: Optional[Union[str, bytes]] = None) -> None:
        self._lib = _lib.lib()
        raw = _text_bytes(text, "header text")
        name = None if enum_name is None else _text_bytes(enum_name, "enum_name")
        self._text, self._enum_name = raw, name
        found: List[NameWarning] = []

        def note(_context: Any, warning: Any) -> int:
            w = warning.contents
            kind = _abi.NAME_WARNING_KINDS.get(w.kind, str(w.kind))
            found.append(NameWarning(_decode(w.message or b""), kind, int(w.line), int(w.related_line)))
            return 0

        handle, prefix = ctypes.c_void_p(), ctypes.c_size_t()
        code = self._lib.ox_mkn_read_names(
            raw, len(raw), name, ctypes.byref(handle), ctypes.byref(prefix), _abi.NameWarningFn(note), None
        )
        _lib.check_code(code, "reading the names")
        table = handle.value or None
        self.warnings: List[NameWarning] = found
        self.prefix_end: int = prefix.value
        level = _caller_level()
        for w in found:
            _warnings.warn(w, stacklevel=level)
        self._table = table
        free = self._lib.ox_mkn_free_name_table
        self._guard = _lib.InFlight((lambda _: free(table)) if table is not None else (lambda _: None), "name table")

    @classmethod
    def from_text(cls, text: Union[str, bytes], enum_name: Optional[Union[str, bytes]] = None) -> "NameTable":
        """The table of header text (str or bytes); the one way to give text
        where ``names=`` is taken, which otherwise takes a path."""
        return cls(text, enum_name)

    @classmethod
    def from_file(cls, path: PathLike, enum_name: Optional[Union[str, bytes]] = None) -> "NameTable":
        with open(os.fspath(path), "rb") as f:
            return cls(f.read(), enum_name)

    def __reduce__(self) -> Any:
        return (NameTable, (self._text, self._enum_name))

    @property
    def found(self) -> bool:
        """Whether the text holds a data-name declaration."""
        return self._table is not None

    def find(self, name_id: int) -> Optional[str]:
        """The name of an id (the first entry with that value), or None."""
        number = _lib.integer(name_id, "a name id")
        with self._guard.call(self):
            if self._table is None or not 0 <= number <= 0xFFFF:
                return None
            raw = self._lib.ox_mkn_find_record_name(self._table, number)
            return None if raw is None else _decode(raw)

    def __len__(self) -> int:
        with self._guard.call(self):
            return 0 if self._table is None else int(self._lib.ox_mkn_name_table_count(self._table))

    def __getitem__(self, index: int) -> NameEntry:
        index = _lib.integer(index, "a name table index")
        with self._guard.call(self):
            n = len(self)
            if index < 0:
                index += n
            entry = _abi.EnumEntry()
            if not 0 <= index < n or self._lib.ox_mkn_name_table_entry(self._table, index, ctypes.byref(entry)) != _abi.OK:
                raise IndexError("name table index out of range")
            return NameEntry(  # the name is copied out of the table before the call ends
                _decode(entry.name or b""),
                entry.value,
                bool(entry.value_in_text),
                (entry.name_begin, entry.name_end),
                (entry.value_begin, entry.value_end),
            )

    def __iter__(self) -> Iterator[NameEntry]:
        return (self[i] for i in range(len(self)))

    @property
    def declaration(self) -> Optional[Declaration]:
        """Where the table was declared in the text, or None without a table."""
        with self._guard.call(self):
            if self._table is None:
                return None
            d = _abi.EnumDeclaration()
            if self._lib.ox_mkn_name_table_declaration(self._table, ctypes.byref(d)) != _abi.OK:
                return None
            return Declaration(*(getattr(d, f) for f, _ in _abi.EnumDeclaration._fields_))

    @property
    def closed(self) -> bool:
        return self._guard.closed

    def close(self) -> None:
        """Frees the library's table once the calls under way end."""
        guard = getattr(self, "_guard", None)
        if guard is not None:
            guard.close(self)

    def __del__(self) -> None:
        self.close()

    def __enter__(self) -> "NameTable":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        if self.closed:
            return "<NameTable (closed)>"
        return f"<NameTable of {len(self)} entries>" if self.found else "<NameTable: no declaration>"


def as_table(names: Any) -> Optional[NameTable]:
    """A NameTable from what ``names=`` takes: a NameTable, or the path of a
    header file (str or os.PathLike); None stays None.  Header text goes
    through NameTable.from_text: a str that names no file raises
    FileNotFoundError saying so, never a table that silently names nothing."""
    if names is None or isinstance(names, NameTable):
        return names
    if isinstance(names, (bytes, bytearray, memoryview)):
        raise TypeError("names= takes a path or a NameTable; header text goes through ox_mkn.NameTable.from_text(text)")
    if not isinstance(names, (str, os.PathLike)):
        raise TypeError(f"names= takes a path or a NameTable, not {type(names).__name__}")
    path = os.fspath(names)
    if not os.path.isfile(path):
        shown = path if len(path) <= 60 and "\n" not in path else path[:40].replace("\n", " ") + "..."
        raise FileNotFoundError(
            f"names={shown!r}: no such file (names= takes a header's path; "
            "header text goes through ox_mkn.NameTable.from_text(text))"
        )
    return NameTable.from_file(path)

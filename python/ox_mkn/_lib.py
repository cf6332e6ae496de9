"""Loading libox_mkn and the ctypes declarations of its C ABI.

Every structure and prototype here mirrors include/ox_mkn.h.  The library is
loaded once, on first use, so that ``import ox_mkn`` itself never fails and a
missing or outdated library is reported as one LibraryError naming what was
tried.
"""

import ctypes
import os
from pathlib import Path

#: The oldest library this package works with: ox_mkn_version() as
#: major * 10000 + minor * 100 + patch.
MINIMUM_VERSION = 10200
SONAME = "libox_mkn.so.1"

c_u8, c_u16, c_u32, c_i32, c_u64 = ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_int32, ctypes.c_uint64
c_size = ctypes.c_size_t
c_void_p, c_char_p, c_int = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int

OK, END, NO_ROOM, BAD_DATA, NO_MEMORY, BAD_ARGUMENT = 0, 1, 4, 8, 16, 32
SECTION_2 = 0x10000
MAGIC = 0x544E4B4D
BLOB_HEADER_SIZE = 24
RECORD_HEADER_SIZE = 8


class LibraryError(RuntimeError):
    """libox_mkn cannot be loaded, or it is older than this package needs."""


class Buffer(ctypes.Structure):
    _fields_ = [("data", c_void_p), ("length", c_u32)]


class BlobHeader(ctypes.Structure):
    _fields_ = [(n, c_u32) for n in ("magic", "size", "version1", "version2", "flags", "checksum")]


class RecordHeader(ctypes.Structure):
    _fields_ = [("size", c_u32), ("data_format", c_u8), ("key_id", c_u8), ("name_id", c_u16)]


class Context(ctypes.Structure):
    _fields_ = [
        ("section1_used", c_u32),
        ("section2_end", c_u32),
        ("section1_count", c_u32),
        ("section2_count", c_u32),
        ("section1_capacity", c_u32),
        ("section2_capacity", c_u32),
        ("enabled", c_u8),
        ("header", BlobHeader),
    ]


class Walk(ctypes.Structure):
    _fields_ = [("data", c_void_p), ("offset", c_u32), ("end", c_u32), ("stop", c_u32)]


class RecordRef(ctypes.Structure):
    """ox_mkn_record_ref: 16 bytes of fixed-width fields on every target."""

    _fields_ = [("header", RecordHeader), ("payload_offset", c_u32), ("payload_length", c_u32)]


assert ctypes.sizeof(RecordRef) == 16

# ox_mkn_walk_stop
WALK_MORE, WALK_END, WALK_SHORT_TAIL, WALK_ZERO_SIZE, WALK_UNDERSIZED, WALK_OVERRUN, WALK_REJECTED = (
    range(7)
)


# ox_mkn_order_* (the checksum rules, layouts and problems are named in _describe)
ORDER_NONE, ORDER_HOST, ORDER_OPPOSITE = range(3)

INSPECTION_FIELDS = (
    "struct_size", "byte_order", "problem", "problem_offset", "length",
    "magic", "size", "version1", "version2", "flags", "checksum",
    "byte_sum", "word_sum", "checksum_rule", "record_count", "layout",
    "section1_records", "section1_end", "filler_offset", "filler_size", "section2_offset", "section2_records",
)


class Inspection(ctypes.Structure):
    """ox_mkn_inspection as this package knows it (the library's first
    version: OX_MKN_INSPECTION_SIZE_V1 bytes)."""

    _fields_ = [(n, c_u32) for n in INSPECTION_FIELDS]


INSPECTION_SIZE_V1 = 88
assert ctypes.sizeof(Inspection) == INSPECTION_SIZE_V1


class FoundBlob(ctypes.Structure):
    _fields_ = [("offset", c_u64), ("size", c_u32), ("record_count", c_u32), ("byte_order", c_u32),
                ("checksum_rule", c_u32)]


class FindStatus(ctypes.Structure):
    _fields_ = [("resume", c_u64), ("need_end", c_u64), ("count", c_u32), ("state", c_u32)]


assert ctypes.sizeof(FoundBlob) == ctypes.sizeof(FindStatus) == 24
# ox_mkn_find_status.state; the flag of ox_mkn_find_blob
FIND_MORE, FIND_WINDOW, FIND_DONE = range(3)
FIND_LAST = 1


class EnumEntry(ctypes.Structure):
    _fields_ = [
        ("name", c_char_p),
        ("value", c_i32),
        ("value_in_text", c_int),
        ("name_begin", c_size),
        ("name_end", c_size),
        ("value_begin", c_size),
        ("value_end", c_size),
    ]


class EnumDeclaration(ctypes.Structure):
    _fields_ = [
        ("type_name", c_size),
        ("type_name_length", c_size),
        ("type_name_kind", c_int),
        ("open_brace", c_size),
        ("body_begin", c_size),
        ("close_brace", c_size),
        ("comma_count", c_size),
        ("replaces_earlier", c_int),
        ("earlier_type_name", c_size),
        ("earlier_close_brace", c_size),
    ]


_P = ctypes.POINTER
# name: (result type, argument types)
PROTOTYPES = {
    "ox_mkn_version": (c_u32, []),
    "ox_mkn_version_string": (c_char_p, []),
    "ox_mkn_result_name": (c_char_p, [c_i32]),
    "ox_mkn_get_data_size": (c_u32, [c_u32]),
    "ox_mkn_is_data_signed": (c_int, [c_u32]),
    "ox_mkn_is_valid": (c_int, [_P(Buffer), c_u32]),
    "ox_mkn_calculate_key_id": (c_u8, [c_char_p]),
    "ox_mkn_init": (_P(Context), [c_u32, c_u32, c_u32]),
    "ox_mkn_uninit": (None, [_P(Context)]),
    "ox_mkn_reset": (c_i32, [_P(Context)]),
    "ox_mkn_enable": (c_i32, [_P(Context), c_u8]),
    "ox_mkn_add_record": (c_i32, [_P(Context), c_u32, c_u32, c_void_p, c_u32, c_char_p]),
    "ox_mkn_delete_record": (c_i32, [_P(Context), c_u32, c_u32]),
    "ox_mkn_prepare": (Buffer, [_P(Context), c_u32]),
    "ox_mkn_get_record": (c_i32, [_P(Buffer), c_char_p, _P(RecordHeader), c_void_p]),
    "ox_mkn_get_record_headers": (c_i32, [_P(Buffer), _P(c_i32), _P(RecordHeader)]),
    "ox_mkn_walk_begin": (c_i32, [_P(Walk), _P(Buffer)]),
    "ox_mkn_walk_next": (c_i32, [_P(Walk), _P(RecordHeader), _P(c_void_p)]),
    "ox_mkn_walk_many": (c_i32, [_P(Walk), _P(RecordRef), c_u32, _P(c_u32)]),
    "ox_mkn_read_payload": (c_i32, [_P(RecordHeader), c_void_p, c_char_p, c_void_p, c_u32]),
    "ox_mkn_inspect": (c_i32, [_P(Buffer), _P(Inspection)]),
    "ox_mkn_problem_text": (c_char_p, [c_u32]),
    "ox_mkn_finder_create": (c_void_p, []),
    "ox_mkn_finder_free": (None, [c_void_p]),
    "ox_mkn_find_blob": (
        c_i32,
        [c_void_p, _P(Buffer), c_u64, c_u64, c_u32, _P(FoundBlob), c_u32, _P(FindStatus)],
    ),
    "ox_mknt_to_mkn": (_P(Context), [_P(Buffer)]),
    "ox_mkn_merge": (c_i32, [_P(Context), _P(Context)]),
    "ox_mkn_change_endianness": (c_i32, [_P(Buffer)]),
    "ox_mkn_change_endianness_with_key": (c_i32, [_P(Buffer), c_char_p, _P(c_u32)]),
    "ox_mkn_read_name_table": (c_void_p, [c_char_p, c_char_p]),
    "ox_mkn_find_record_name": (c_char_p, [c_void_p, c_u16]),
    "ox_mkn_free_name_table": (None, [c_void_p]),
    "ox_mkn_name_table_count": (c_size, [c_void_p]),
    "ox_mkn_name_table_entry": (c_i32, [c_void_p, c_size, _P(EnumEntry)]),
    "ox_mkn_name_table_declaration": (c_i32, [c_void_p, _P(EnumDeclaration)]),
}


def _candidates():
    """Where to look, in order: (description, path or soname, is_explicit)."""
    explicit = os.environ.get("OX_MKN_LIBRARY")
    if explicit:
        return [("OX_MKN_LIBRARY", explicit, True)]
    here = Path(__file__).resolve().parent
    found = [("beside the package", str(here / SONAME), False)]
    # Imported from the repository's python/ directory (PYTHONPATH or an
    # editable install): the native build of the same tree.
    root = here.parent.parent
    if (root / "include" / "ox_mkn.h").is_file():
        found.append(("the source tree's native build", str(root / "build" / "dev" / SONAME), False))
    found.append(("the system loader", SONAME, False))
    return found


def _version_text(number):
    return f"{number // 10000}.{number // 100 % 100}.{number % 100}"


def _open():
    tried = []
    for where, path, explicit in _candidates():
        if not explicit and os.sep in path and not os.path.exists(path):
            tried.append(f"{path} ({where}): no such file")
            continue
        try:
            lib = ctypes.CDLL(path)
        except OSError as error:
            tried.append(f"{path} ({where}): {error}")
            if explicit:
                break
            continue
        return lib, path
    raise LibraryError(
        "libox_mkn cannot be loaded; set OX_MKN_LIBRARY to the path of "
        f"{SONAME}, or install the library. Tried: " + "; ".join(tried)
    )


def _bind(lib, path):
    need = _version_text(MINIMUM_VERSION)
    try:
        version = lib.ox_mkn_version
    except AttributeError:
        raise LibraryError(f"{path} is not libox_mkn {need} or later: it has no ox_mkn_version") from None
    version.restype, version.argtypes = c_u32, []
    number = version()
    if number < MINIMUM_VERSION:
        raise LibraryError(
            f"{path} is libox_mkn {_version_text(number)}; this package needs {need} or later"
        )
    missing = [name for name in PROTOTYPES if not hasattr(lib, name)]
    if missing:
        raise LibraryError(
            f"{path} (libox_mkn {_version_text(number)}) lacks {', '.join(missing)}; "
            f"this package needs a build of libox_mkn {need} with the record walk, the "
            "name-table functions, the keyed byte-order conversion, ox_mkn_inspect and ox_mkn_find_blob"
        )
    for name, (restype, argtypes) in PROTOTYPES.items():
        function = getattr(lib, name)
        function.restype, function.argtypes = restype, argtypes
    lib.ox_mkn_path = path
    return lib


_loaded = None


def lib():
    """The loaded library with its prototypes set (loaded on first call)."""
    global _loaded
    if _loaded is None:
        _loaded = _bind(*_open())
    return _loaded


def result_name(code):
    return lib().ox_mkn_result_name(code).decode("ascii")


# --- holding a Python buffer while C reads or writes it ----------------------


class _PyBuffer(ctypes.Structure):
    _fields_ = [
        ("buf", c_void_p),
        ("obj", c_void_p),
        ("len", ctypes.c_ssize_t),
        ("itemsize", ctypes.c_ssize_t),
        ("readonly", c_int),
        ("ndim", c_int),
        ("format", c_char_p),
        ("shape", c_void_p),
        ("strides", c_void_p),
        ("suboffsets", c_void_p),
        ("internal", c_void_p),
    ]


_get_buffer = ctypes.pythonapi.PyObject_GetBuffer
_get_buffer.argtypes = [ctypes.py_object, _P(_PyBuffer), c_int]
_get_buffer.restype = c_int
_release_buffer = ctypes.pythonapi.PyBuffer_Release
_release_buffer.argtypes = [_P(_PyBuffer)]
_release_buffer.restype = None
_PYBUF_SIMPLE, _PYBUF_WRITABLE = 0, 1

MAX_LENGTH = 0xFFFFFFFF


class Pinned:
    """A contiguous buffer exported by a Python object, held still for C.

    While it is held the exporter cannot resize or free the memory (a
    bytearray refuses to grow, an mmap to close), so the address stays valid.
    No copy is made.  ``writable=True`` asks the exporter for write access and
    fails for read-only objects such as bytes, which C is therefore never
    handed for writing.
    """

    __slots__ = ("_view", "address", "length", "readonly")

    def __init__(self, obj, writable=False):
        self._view = None
        view = _PyBuffer()
        try:
            _get_buffer(obj, ctypes.byref(view), _PYBUF_WRITABLE if writable else _PYBUF_SIMPLE)
        except BufferError as error:
            kind = "a writable, contiguous buffer" if writable else "a contiguous buffer"
            raise TypeError(f"needs {kind} (bytearray, writable mmap, ...): {error}") from None
        self._view = view
        self.address = view.buf or 0
        self.length = view.len
        self.readonly = bool(view.readonly)
        if self.length > MAX_LENGTH:
            self.release()
            raise ValueError(f"a blob holds at most {MAX_LENGTH} bytes, this buffer {view.len}")

    def descriptor(self, length=None):
        """An ox_mkn_buffer of the held bytes (or of their first length bytes)."""
        if self._view is None:
            raise ValueError("the buffer was released")
        n = self.length if length is None else length
        if not 0 <= n <= self.length:
            raise ValueError(f"length {n} outside the buffer's {self.length} bytes")
        # A buffer of 0 bytes may report a null address: C then sees no data.
        return Buffer(self.address or None, n)

    def release(self):
        if self._view is not None:
            _release_buffer(ctypes.byref(self._view))
            self._view = None

    def __del__(self):
        self.release()


def check_code(code, what):
    """Raises the exception of a result code other than ox_mkn_ok."""
    if code != OK:
        from ._errors import error_for

        raise error_for(code, what)

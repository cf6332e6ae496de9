"""Loading libox_mkn with the prototypes _abi declares, the exceptions of its
result codes, values checked against their C types, and Python buffers held
still while C uses them.

The library is loaded once, on first use, so that ``import ox_mkn`` itself
never fails and a missing or outdated library is reported as one
LibraryError naming what was tried.
"""

import contextlib
import ctypes
import operator
import os
import threading
from pathlib import Path
from typing import Any, Callable, Iterator, List, Optional, Tuple

from . import _abi
from ._abi import c_int, c_u32, c_void_p
from ._errors import CLASSES, BadTypeError, BadValueError, Error, LibraryError

#: The oldest library this package works with: ox_mkn_version() as
#: major * 10000 + minor * 100 + patch.
MINIMUM_VERSION = 10200
SONAME = "libox_mkn.so.1"


def _candidates() -> List[Tuple[str, str, bool]]:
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


def _version_text(number: int) -> str:
    return f"{number // 10000}.{number // 100 % 100}.{number % 100}"


def _open() -> Tuple[ctypes.CDLL, str]:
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


def _bind(lib: Any, path: str) -> Any:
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
    missing = [name for name in _abi.PROTOTYPES if not hasattr(lib, name)]
    if missing:
        raise LibraryError(
            f"{path} (libox_mkn {_version_text(number)}) lacks {', '.join(missing)}; "
            f"this package needs a build of libox_mkn {need} with the record walk, the "
            "name-table functions, the keyed byte-order conversion, ox_mkn_inspect and ox_mkn_find_blob"
        )
    for name, (restype, argtypes) in _abi.PROTOTYPES.items():
        function = getattr(lib, name)
        function.restype, function.argtypes = restype, argtypes
    lib.ox_mkn_path = path
    return lib


_loaded: Any = None
_loading = threading.Lock()


def lib() -> Any:
    """The loaded library with its prototypes set (loaded on first call)."""
    global _loaded
    if _loaded is None:
        with _loading:
            if _loaded is None:
                _loaded = _bind(*_open())
    return _loaded


def result_name(code: int) -> str:
    name: bytes = lib().ox_mkn_result_name(code)
    return name.decode("ascii")


def error_for(code: int, detail: str) -> Error:
    """The exception of a result code (Error itself for one without a class)."""
    return CLASSES.get(code, Error)(code, result_name(code), detail)


def check_code(code: int, what: str) -> None:
    """Raises the exception of a result code other than ox_mkn_ok."""
    if code != _abi.OK:
        raise error_for(code, what)


# --- values checked against the C types they are passed as -------------------


def integer(value: Any, what: str) -> int:
    """value as a Python int: an int or anything with __index__ (numpy
    integer scalars), never a bool or a float."""
    if isinstance(value, bool):
        raise BadTypeError(f"{what} is an integer, not a bool")
    try:
        return operator.index(value)
    except TypeError:
        raise BadTypeError(f"{what} is an integer, not {type(value).__name__}") from None


def in_range(value: Any, what: str, top: int, bottom: int = 0) -> int:
    """value as an int checked to lie in bottom..top, the range of the C type
    it is passed as; BadValueError (a ValueError) before any call if not."""
    number = integer(value, what)
    if not bottom <= number <= top:
        raise BadValueError(f"{what} is {number}, outside {bottom}..{top}")
    return number


def u32(value: Any, what: str) -> int:
    return in_range(value, what, _abi.MAX_U32)


# --- holding a Python buffer while C reads or writes it ----------------------


class _PyBuffer(ctypes.Structure):
    _fields_ = [
        ("buf", c_void_p),
        ("obj", c_void_p),
        ("len", ctypes.c_ssize_t),
        ("itemsize", ctypes.c_ssize_t),
        ("readonly", c_int),
        ("ndim", c_int),
        ("format", ctypes.c_char_p),
        ("shape", c_void_p),
        ("strides", c_void_p),
        ("suboffsets", c_void_p),
        ("internal", c_void_p),
    ]


_get_buffer = ctypes.pythonapi.PyObject_GetBuffer
_get_buffer.argtypes = [ctypes.py_object, ctypes.POINTER(_PyBuffer), c_int]
_get_buffer.restype = c_int
_release_buffer = ctypes.pythonapi.PyBuffer_Release
_release_buffer.argtypes = [ctypes.POINTER(_PyBuffer)]
_release_buffer.restype = None
_PYBUF_SIMPLE, _PYBUF_WRITABLE = 0, 1

MAX_LENGTH = _abi.MAX_U32


class Pinned:
    """A contiguous buffer exported by a Python object, held still for C.

    While it is held the exporter cannot resize or free the memory (a
    bytearray refuses to grow, an mmap to close), so the address stays valid.
    No copy is made.  ``writable=True`` asks the exporter for write access and
    fails for read-only objects such as bytes, which C is therefore never
    handed for writing.
    """

    __slots__ = ("_view", "address", "length", "readonly")

    def __init__(self, obj: Any, writable: bool = False) -> None:
        self._view: Optional[_PyBuffer] = None
        view = _PyBuffer()
        try:
            _get_buffer(obj, ctypes.byref(view), _PYBUF_WRITABLE if writable else _PYBUF_SIMPLE)
        except BufferError as error:
            kind = "a writable, contiguous buffer" if writable else "a contiguous buffer"
            raise TypeError(f"needs {kind} (bytearray, writable mmap, ...): {error}") from None
        self._view = view
        self.address: int = view.buf or 0
        self.length: int = view.len
        self.readonly = bool(view.readonly)
        if self.length > MAX_LENGTH:
            self.release()
            raise BadValueError(f"a blob holds at most {MAX_LENGTH} bytes, this buffer {view.len}")

    def descriptor(self, length: Optional[int] = None) -> _abi.Buffer:
        """An ox_mkn_buffer of the held bytes (or of their first length bytes)."""
        if self._view is None:
            raise BadValueError("the buffer was released")
        n = self.length if length is None else length
        if not 0 <= n <= self.length:
            raise BadValueError(f"length {n} outside the buffer's {self.length} bytes")
        # A buffer of 0 bytes may report a null address: C then sees no data.
        return _abi.Buffer(self.address or None, n)

    def release(self) -> None:
        if self._view is not None:
            _release_buffer(ctypes.byref(self._view))
            self._view = None

    def __del__(self) -> None:
        self.release()


# --- a native handle shared by readers and closed once the last call ends ---


class InFlight:
    """Counts the calls under way on a native handle that any number of
    threads may read at once (a blob's bytes, a name table).

    release(owner) lets go of the handle; the guard keeps no reference to its
    owner (which would keep it from being freed when unused), the owner
    passes itself to call() and close().  ``with guard.call(owner):`` admits a call unless the object is closed (then it
    raises BadValueError); calls never wait for each other, the lock is held
    only to count.  close() refuses later calls and releases the handle at
    once when no call is under way, else the last call to end releases it,
    in its own thread: close() never waits, and no call sees freed memory."""

    __slots__ = ("_lock", "_calls", "_closed", "_release", "_what")

    def __init__(self, release: Callable[[Any], None], what: str) -> None:
        self._lock = threading.Lock()
        self._calls = 0
        self._closed = False
        self._release: Optional[Callable[[Any], None]] = release
        self._what = what

    @property
    def closed(self) -> bool:
        return self._closed

    @contextlib.contextmanager
    def call(self, owner: Any) -> Iterator[None]:
        with self._lock:
            if self._closed:
                raise BadValueError(f"the {self._what} is closed")
            self._calls += 1
        try:
            yield
        finally:
            with self._lock:
                self._calls -= 1
                release = self._take() if self._closed and self._calls == 0 else None
            if release is not None:
                release(owner)

    def close(self, owner: Any) -> None:
        with self._lock:
            self._closed = True
            release = self._take() if self._calls == 0 else None
        if release is not None:
            release(owner)

    def _take(self) -> Optional[Callable[[Any], None]]:
        """The release function, handed out once."""
        release, self._release = self._release, None
        return release


class TextSink:
    """What the library writes through an ox_mkn_write_fn, gathered: pass
    ``function`` as the writer, then ``text()`` once the call returned.  An
    exception raised while gathering stops the writer (it returns nonzero)
    and ``raise_failure()`` raises it again."""

    def __init__(self) -> None:
        self._chunks: List[bytes] = []
        self._failure: List[BaseException] = []
        self.function = _abi.WriteFn(self._write)

    def _write(self, context: Any, text: Any, length: int) -> int:
        try:
            self._chunks.append(ctypes.string_at(text, length))
            return 0
        except BaseException as e:  # stops the writer, raised again by raise_failure
            self._failure.append(e)
            return 1

    def raise_failure(self) -> None:
        if self._failure:
            raise self._failure[0]

    def text(self) -> bytes:
        return b"".join(self._chunks)

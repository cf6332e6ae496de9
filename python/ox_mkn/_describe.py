"""What bytes are, and where blobs lie in larger bytes, as the library tells
it: ox_mkn_inspect and ox_mkn_find_blob.  Nothing here judges a blob itself;
it only carries the library's answers into Python."""

import ctypes
import enum
import operator
import os
import stat
from typing import Any, Dict, Iterator, List, NamedTuple, Optional, Tuple, Union

from . import _abi, _lib
from ._errors import BadDataError, BadValueError, Error, NoMemoryError
from ._lib import error_for


class Problem(enum.IntEnum):
    """Why bytes are not a valid blob (ox_mkn_problem), the first found in
    this order; problem_text() words each as the library does."""

    none = 0
    empty = 1
    short_header = 2
    no_magic = 3
    size_below_header = 4
    size_beyond_bytes = 5
    short_tail = 6
    zero_size = 7
    undersized = 8
    overrun = 9
    checksum = 10


_ORDERS = {_abi.ORDER_HOST: "host", _abi.ORDER_OPPOSITE: "opposite"}
_RULES = ("none", "byte_sum", "word_sum", "both")
_LAYOUTS = ("unknown", "one_section", "filler", "two_sections", "none")


def problem_text(problem: int) -> str:
    """ox_mkn_problem_text: the library's sentence for a problem kind."""
    return _lib.lib().ox_mkn_problem_text(int(problem)).decode("utf-8", "replace")


def _rule(bits: int) -> str:
    return _RULES[bits] if 0 <= bits < len(_RULES) else f"rule_{bits}"


class Inspection:
    """ox_mkn_inspect's description of some bytes.

    byte_order: "host", "opposite" or None (no magic); problem: a Problem
    (Problem.none for a valid blob) with problem_offset and problem_text;
    length: the bytes described; magic, size, version1, version2, flags,
    checksum: the header's words in host order (0 with fewer than 24 bytes);
    byte_sum, word_sum: the checksum's two sums in the blob's own order;
    checksum_rule: "byte_sum", "word_sum", "both" or "none"; record_count;
    layout: "one_section", "filler", "two_sections", "none" (no split keeps
    each (format, name) pair once per section) or "unknown" (no readable
    chain); section1_records, section1_end, filler_offset, filler_size (0:
    no filler), section2_offset, section2_records.
    """

    struct_size: int
    byte_order: Optional[str]
    problem: Union[Problem, int]
    problem_offset: int
    length: int
    magic: int
    size: int
    version1: int
    version2: int
    flags: int
    checksum: int
    byte_sum: int
    word_sum: int
    checksum_rule: str
    record_count: int
    layout: str
    section1_records: int
    section1_end: int
    filler_offset: int
    filler_size: int
    section2_offset: int
    section2_records: int

    def __init__(self, raw: _abi.Inspection, message: Optional[str] = None) -> None:
        self._raw = _abi.Inspection.from_buffer_copy(raw)
        self._message = message
        for name in _abi.INSPECTION_FIELDS[1:]:
            setattr(self, name, int(getattr(raw, name)))
        self.byte_order = _ORDERS.get(raw.byte_order)
        self.problem = Problem(raw.problem) if raw.problem in Problem._value2member_map_ else raw.problem
        self.checksum_rule = _rule(raw.checksum_rule)
        self.layout = _LAYOUTS[raw.layout] if raw.layout < len(_LAYOUTS) else f"layout_{raw.layout}"

    @property
    def valid(self) -> bool:
        return self.problem == Problem.none

    @property
    def problem_text(self) -> str:
        return problem_text(self.problem)

    @property
    def sections_known(self) -> bool:
        """Whether the records divide into sections (layout one_section,
        filler or two_sections)."""
        return self.layout in ("one_section", "filler", "two_sections")

    @property
    def message(self) -> str:
        """The problem in the library's words with its numbers
        (ox_mkn_problem_message), as `mknt` prints it; "a valid blob" for
        one."""
        return self._message if self._message is not None else self.problem_text

    def place(self, offset: int) -> int:
        """ox_mkn_record_place: where the record at offset lies in the
        layout (_abi.PLACE_SECTION_1, _SECTION_2, _FILLER or _UNKNOWN)."""
        return int(_lib.lib().ox_mkn_record_place(ctypes.byref(self._raw), offset))

    def __getstate__(self) -> Dict[str, Any]:
        state = dict(self.__dict__)
        state["_raw"] = bytes(self._raw)
        return state

    def __setstate__(self, state: Dict[str, Any]) -> None:
        state["_raw"] = _abi.Inspection.from_buffer_copy(state["_raw"])
        self.__dict__.update(state)

    def error(self, hint: str = "") -> BadDataError:
        """The BadDataError for the problem, worded by the library."""
        error = BadDataError(_abi.BAD_DATA, _lib.result_name(_abi.BAD_DATA), self.message + hint)
        error.problem, error.offset = self.problem, self.problem_offset
        error.message = self.message  # the library's words alone, without a hint
        return error

    def __repr__(self) -> str:
        what = "valid blob" if self.valid else f"{getattr(self.problem, 'name', self.problem)} at {self.problem_offset}"
        return f"<Inspection {what}, {self.byte_order} byte order, {self.size} of {self.length} bytes, {self.record_count} records>"


def _byte_view(data: Any) -> memoryview:
    view = memoryview(data)
    if not view.c_contiguous:
        raise TypeError("needs a contiguous buffer")
    return view.cast("B") if view.format != "B" or view.ndim != 1 else view


def _message_of(desc: _abi.Buffer, available: int = 0) -> str:
    lib = _lib.lib()
    n = lib.ox_mkn_problem_message(ctypes.byref(desc), available, None, 0)
    text = ctypes.create_string_buffer(n + 1)
    lib.ox_mkn_problem_message(ctypes.byref(desc), available, text, n + 1)
    return text.value.decode("utf-8", "replace")


def inspect_view(view: memoryview) -> "Inspection":
    """ox_mkn_inspect of a byte memoryview (at most its first 2^32 - 1 bytes:
    a blob is no longer, and bytes after its size do not count); the problem
    of bytes that are no valid blob worded by ox_mkn_problem_message."""
    pin = _lib.Pinned(view[: _lib.MAX_LENGTH])
    try:
        desc = pin.descriptor()
        raw = _abi.Inspection(struct_size=ctypes.sizeof(_abi.Inspection))
        _lib.check_code(_lib.lib().ox_mkn_inspect(ctypes.byref(desc), ctypes.byref(raw)), "cannot inspect the bytes")
        message = _message_of(desc) if raw.problem != Problem.none else None
    finally:
        pin.release()
    return Inspection(raw, message)


def problem_message(data: Any, available: int = 0) -> str:
    """The library's words for why bytes are no valid blob, with the numbers
    that locate the fault (ox_mkn_problem_message), as `mknt` prints them:
    "truncated: the size word claims more bytes than there are: 168, and
    there are only 167".  available: how many bytes there are in all when
    data holds only the first of them (0: data holds them all)."""
    view = _byte_view(data)
    pin = _lib.Pinned(view[: _lib.MAX_LENGTH])
    try:
        return _message_of(pin.descriptor(), available)
    finally:
        pin.release()
        view.release()


def inspect(data: Any) -> Inspection:
    """What the library makes of the bytes (any contiguous buffer): an
    Inspection, whether or not they are a valid blob.  Bytes after the
    header's size do not count."""
    view = _byte_view(data)
    try:
        return inspect_view(view)
    finally:
        view.release()


class FoundBlob(NamedTuple):
    """A blob find_blobs found: what `mknt scan` reports of it."""

    offset: int
    size: int
    byte_order: str  # "host" or "opposite"
    records: int
    checksum_rule: str  # "byte_sum", "word_sum" or "both"


#: Bytes read at a time from a file or stream.
WINDOW = 1 << 22
_CAPACITY = 256


class _Finder:
    """An ox_mkn_finder and the array its results are written to."""

    def __init__(self) -> None:
        self.lib = _lib.lib()
        self.handle = self.lib.ox_mkn_finder_create()
        if not self.handle:
            raise NoMemoryError(_abi.NO_MEMORY, "ox_mkn_no_memory", "ox_mkn_finder_create: no memory for a blob finder")
        self.found = (_abi.FoundBlob * _CAPACITY)()
        self.status = _abi.FindStatus()

    def find(self, window: Any, window_offset: int, last: bool) -> Tuple[List["FoundBlob"], _abi.FindStatus]:
        """Every blob a window holds from window_offset on, through calls
        until the finder is done with it; returns (blobs, status) with the
        last call's status."""
        pin = _lib.Pinned(window)
        try:
            desc = pin.descriptor()
            flags = _abi.FIND_LAST if last else 0
            start, blobs = window_offset, []
            while True:
                code = self.lib.ox_mkn_find_blob(
                    self.handle, ctypes.byref(desc), window_offset, start, flags, self.found, _CAPACITY,
                    ctypes.byref(self.status),
                )
                if code != _abi.OK:
                    raise error_for(code, f"cannot search the window at offset {window_offset}")
                s = self.status
                for f in self.found[: s.count]:
                    blobs.append(
                        FoundBlob(int(f.offset), int(f.size), _ORDERS.get(f.byte_order, str(f.byte_order)),
                                  int(f.record_count), _rule(f.checksum_rule))
                    )
                start = s.resume
                if s.state != _abi.FIND_MORE:
                    return blobs, s
        finally:
            pin.release()

    def tell_end(self, end: Optional[int]) -> None:
        """Tells the finder where the stream ends (None: not known), so that
        a candidate claiming more is refuted at once."""
        code = self.lib.ox_mkn_finder_set_stream_end(self.handle, _abi.MAX_U64 if end is None else end)
        if code != _abi.OK:
            raise error_for(code, "cannot tell the blob finder where the stream ends")

    def close(self) -> None:
        if self.handle:
            self.lib.ox_mkn_finder_free(self.handle)
            self.handle = None


def _windows_of_buffer(view: memoryview, finder: _Finder, window: int) -> Iterator[FoundBlob]:
    """A buffer in slices of window bytes (no copy), each next one from
    where the finder resumes, grown as it asks."""
    n = len(view)
    start, length = 0, window
    while True:
        end = min(n, start + length)
        blobs, status = finder.find(view[start:end], start, end == n)
        yield from blobs
        if status.state == _abi.FIND_DONE:
            return
        if status.state != _abi.FIND_WINDOW or end == n:
            raise Error(None, None, f"the blob finder stopped at offset {status.resume} of the last window")
        start = status.resume
        length = min(_lib.MAX_LENGTH, max(window, 2 * (end - start), status.need_end - start))


def _fill(stream: Any, buf: bytearray, filled: int, length: int) -> int:
    """Reads from stream into buf from filled up to length (straight into
    it where the stream has readinto), growing buf as bytes come, at most
    twofold at a time: a candidate's claimed end past the stream's costs no
    memory.  Returns how far buf is filled, short of length only at the
    stream's end."""
    readinto = getattr(stream, "readinto", None)
    while filled < length:
        if filled == len(buf):
            buf.extend(bytes(min(length, max(2 * len(buf), 1 << 16)) - len(buf)))
        # Never past length, even into room an earlier, longer window left:
        # a window that stops short of length is the stream's last.
        with memoryview(buf) as whole, whole[filled : min(len(buf), length)] as free:
            if readinto is not None:
                n = readinto(free)
            else:
                chunk = stream.read(len(free))
                n = None if chunk is None else len(chunk)
                if n is not None:
                    free[:n] = chunk
        if n is None:
            raise BadValueError("the stream had no bytes ready (its read returned None, as a non-blocking "
                                "stream does): find_blobs reads a stream that blocks until bytes come or it ends")
        if not n:
            break
        filled += n
    return filled


def _windows_of_stream(stream: Any, finder: _Finder, window: int, base: int = 0,
                       stop: Optional[int] = None, size: Optional[int] = None) -> Iterator[FoundBlob]:
    """A stream read one window at a time into one buffer: the bytes from
    where the finder resumes are kept, and the next window is read to at
    least the end it needs and twice the bytes kept, so that no byte is
    judged again more than a constant number of times.  The stream's first
    byte is stream offset base; with stop, only the blobs that start before
    stop are reported, and reading ends once the finder resumes at or past
    it (past stop, a window reaches no further than the finder asks).  With
    size, the stream's length (a regular file's size, counted from offset
    0), the finder is told where the stream ends and nothing past it is
    read: a candidate claiming more costs no memory."""
    buf = bytearray()
    filled, start = 0, base  # buf[:filled] holds the stream's bytes from start
    length = window if stop is None else max(1, min(window, stop - base))
    finder.tell_end(size)
    while True:
        if size is not None:
            length = max(0, min(length, size - start))
        filled = _fill(stream, buf, filled, length)
        more = filled == length and (size is None or start + filled < size)
        with memoryview(buf)[:filled] as view:
            blobs, status = finder.find(view, start, not more)
        yield from (b for b in blobs if stop is None or b.offset < stop)
        if status.state == _abi.FIND_DONE or (stop is not None and status.resume >= stop):
            return
        if status.state != _abi.FIND_WINDOW or not more:
            raise Error(None, None, f"the blob finder stopped at offset {status.resume} of the last window")
        end, kept = start + filled, start + filled - status.resume
        buf[:kept] = buf[status.resume - start : filled]
        filled, start = kept, status.resume
        want = max(window, 2 * (end - start), status.need_end - start)
        if stop is not None:
            want = min(want, max(stop - start, 2 * (end - start), status.need_end - start))
        length = min(_lib.MAX_LENGTH, want)


def _regular_size(stream: Any) -> Optional[int]:
    """A regular file's size when it is opened, which bounds what a blob
    in it can claim; None for anything else, and for a size of 0, which a
    kernel's file may give whatever it holds."""
    st = os.fstat(stream.fileno())
    return st.st_size if stat.S_ISREG(st.st_mode) and st.st_size > 0 else None


def positive_window(window: Any) -> Optional[int]:
    """window as an int (numpy integers too), or None; BadValueError for
    anything but a positive whole number of bytes."""
    if window is None:
        return None
    if not isinstance(window, bool):
        try:
            number = operator.index(window)
        except TypeError:
            number = 0
        if number >= 1:
            return number
    raise BadValueError(f"window is a positive number of bytes, not {window!r}")


def find_blobs_in_range(path: Any, start: int, stop: int, *, window: Optional[int] = None) -> List[FoundBlob]:
    """The blobs find_blobs reports for a file that start in [start, stop),
    read from start on, and past stop only as far as the finder asks to
    judge a candidate that starts before it: the ranges of a file's split
    together report each blob once, however long.  A blob found here is
    judged on its own bytes, as in a search of the whole file."""
    window = positive_window(window)
    if start < 0 or stop < start:
        raise BadValueError(f"a range is 0 <= start <= stop, not [{start}, {stop})")
    if start == stop:
        return []
    with open(os.fspath(path), "rb") as stream:
        size = _regular_size(stream)
        stream.seek(start)
        finder = _Finder()
        try:
            return list(_windows_of_stream(stream, finder, min(window or WINDOW, _lib.MAX_LENGTH), start, stop, size))
        finally:
            finder.close()


def find_blobs(source: Any, *, window: Optional[int] = None) -> List[FoundBlob]:
    """The valid blobs (either byte order; nested and overlapping ones too)
    in a buffer, a file (a str or os.PathLike path) or a binary stream (an
    object with read()), in offset order, as `mknt scan` reports them: a
    list of FoundBlob (offset, size, byte_order, records, checksum_rule).

    A buffer is searched in place, as one window (window=None) or in slices
    of window bytes; a file or stream is read window bytes at a time
    (WINDOW, 4 MiB, by default), more when a long candidate needs it, so
    memory stays near a window plus the longest candidate; a file's size
    bounds what a candidate can claim, so one claiming more than the file
    holds costs no memory.  Ask inspect()
    or Blob() for the full description of a blob found."""
    window = positive_window(window)
    if isinstance(source, (str, os.PathLike)):
        with open(os.fspath(source), "rb") as stream:
            finder = _Finder()
            try:
                return list(_windows_of_stream(stream, finder, min(window or WINDOW, _lib.MAX_LENGTH),
                                               size=_regular_size(stream)))
            finally:
                finder.close()
    try:
        view = _byte_view(source)
    except TypeError:
        if not hasattr(source, "read"):
            raise TypeError(f"find_blobs needs a buffer, a path or a binary stream, not {type(source).__name__}") from None
        view = None
    finder = _Finder()
    try:
        if view is None:
            return list(_windows_of_stream(source, finder, min(window or WINDOW, _lib.MAX_LENGTH)))
        return list(_windows_of_buffer(view, finder, min(window or len(view) or 1, _lib.MAX_LENGTH)))
    finally:
        finder.close()
        if view is not None:
            view.release()


__all__ = ["Problem", "Inspection", "FoundBlob", "inspect", "find_blobs", "problem_text", "problem_message", "BadDataError"]

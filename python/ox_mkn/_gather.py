"""The values of many records at once, gathered with numpy in a few
operations (Blob.arrays), and the element sizes numpy indexes by."""

import array
import struct
from typing import Any, Dict, NamedTuple, Tuple, Union

from . import _abi
from ._formats import Format, element, element_size, format_of, np


class ArrayGroup(NamedTuple):
    """Plain records of one format and element count, as Blob.arrays gives
    them: values[i] holds the values of the record at blob position index[i]."""

    format: Union[Format, int]
    count: int  # type: ignore[assignment]  # a field, not tuple.count
    index: Any  # numpy int array (a list without numpy)
    offset: Any
    name_id: Any
    values: Any  # (len(index), count) numpy array (a list of array.array rows without numpy)


def _as_float(fmt: Any, values: Any) -> Any:
    """float64 values, the fixed-point formats scaled (raw / 65536 or raw / 256)."""
    scale = element(fmt)[1]
    out = values.astype(np.float64)
    return out / scale if scale else out


# Element sizes by format id, for numpy's indexing.
_element_sizes: Any = None


def element_size_array() -> Any:
    """Every id's element size as a numpy array, from the library's format
    table (read on first use: importing the package loads no library)."""
    global _element_sizes
    if _element_sizes is None and np is not None:
        _element_sizes = np.array([element_size(format_of(f)) for f in range(256)], np.uint32)
    return _element_sizes


def gathered_arrays(blob: Any, as_float: bool = False) -> "Dict[Tuple[Union[Format, int], int], ArrayGroup]":
    """What Blob.arrays gives (its docstring says what that is): every plain
    record's values, grouped by format and element count."""
    if blob._columns is None:
        return arrays_plain(blob, as_float)
    c = blob._columns
    plain = np.flatnonzero(c["key_id"] == 0)
    fmt = c["format"][plain]
    count = c["payload_length"][plain] // element_size_array()[fmt]
    shape = fmt.astype(np.uint64) << np.uint64(32) | count.astype(np.uint64)
    if len(shape) and (shape == shape[0]).all():
        # One shape (the common case): no sort.
        keys, first, members, bounds = shape[:1], [0], np.arange(len(shape)), [len(shape)]
    else:
        keys, first, inverse = np.unique(shape, return_index=True, return_inverse=True)
        members = np.argsort(inverse, kind="stable")
        bounds = np.cumsum(np.bincount(inverse, minlength=len(keys)))
    groups: Dict[Tuple[Union[Format, int], int], ArrayGroup] = {}
    for g in np.argsort(first, kind="stable").tolist():
        rows = plain[members[(bounds[g - 1] if g else 0) : bounds[g]]]
        f, n = int(keys[g]) >> 32, int(keys[g]) & 0xFFFFFFFF
        values = gather(blob, c["payload_offset"][rows], n, np.dtype(element(f)[0]))
        if as_float:
            values = _as_float(format_of(f), values)
        groups[(format_of(f), n)] = ArrayGroup(
            format_of(f), n, rows, c["payload_offset"][rows].astype(np.int64) - _abi.RECORD_HEADER_SIZE,
            c["name_id"][rows], values,
        )
    return groups

def gather(blob: Any, payload_offsets: Any, count: int, dtype: Any) -> Any:
    """(len(payload_offsets), count) elements of dtype from those payload
    offsets of the blob, copied."""
    rows = len(payload_offsets)
    size = dtype.itemsize
    if rows == 0 or count == 0:
        return np.empty((rows, count), dtype)
    starts = payload_offsets.astype(np.int64)
    steps = np.diff(starts)
    if rows == 1 or (steps[0] > 0 and (steps == steps[0]).all()):
        # Even spacing: a strided view over the blob, copied once.
        view = np.ndarray((rows, count), dtype, buffer=blob._view, offset=int(starts[0]),
                          strides=(int(steps[0]) if rows > 1 else count * size, size))
        return view.copy()
    raw = np.frombuffer(blob._view, np.uint8, count=blob.size)
    phase = starts % size
    if (phase == phase[0]).all():
        p = int(phase[0])
        elements = raw[p : p + (blob.size - p) // size * size].view(dtype)
        return elements[((starts - p) // size)[:, None] + np.arange(count)]
    picked = raw[starts[:, None] + np.arange(count * size)]
    return picked.view(dtype).reshape(rows, count)

def arrays_plain(blob: Any, as_float: bool) -> Dict[Tuple[Union[Format, int], int], ArrayGroup]:
    groups: Dict[Tuple[Union[Format, int], int], ArrayGroup] = {}
    for i, r in enumerate(blob._records):
        if r.key_id:
            continue
        code = element(r.format)[0]
        n = r.payload_size // struct.calcsize(code)
        g = groups.get((r.format, n))
        if g is None:
            g = groups[(r.format, n)] = ArrayGroup(r.format, n, [], [], [], [])
        row: Any = array.array(code)
        row.frombytes(r.stored[: n * row.itemsize])
        if as_float:
            scale = element(r.format)[1]
            row = array.array("d", (v / scale for v in row) if scale else row)
        g.index.append(i)
        g.offset.append(r.offset)
        g.name_id.append(r.name_id)
        g.values.append(row)
    return groups

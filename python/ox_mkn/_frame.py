"""Blobs as a pandas DataFrame, one row per record.  pandas is imported only
when a frame is asked for, so the package itself never needs it."""

import glob
import os
from typing import Any, Dict, Iterable, List, Optional, Tuple, Union

from ._blob import Blob, key_bytes
from ._record import _SECTION_OF_PLACE
from ._describe import FoundBlob, find_blobs, inspect
from ._errors import Error, about_file
from ._formats import Format, format_of, np
from ._names import as_table

#: The columns of frame(), in order, with their dtypes (pandas' names).
COLUMNS = (
    ("file", "object"),          # the path a blob was read from, or None
    ("blob_offset", "int64"),    # where the blob starts in its file or buffer
    ("record_offset", "int64"),  # where the record's header lies in the blob
    ("section", "Int8"),         # 1, 2, or <NA> where the blob's layout does not tell
    ("format", "object"),        # the format's name ("f32"), format_N for an id without one
    ("name_id", "int64"),
    ("name", "object"),          # from the name table, or None
    ("key_id", "int64"),         # 0: stored plain
    ("count", "int64"),          # whole elements of the format
    ("values", "object"),        # see frame()
)



def _pandas() -> Any:
    try:
        import pandas  # type: ignore[import]
    except ImportError:
        raise ImportError("ox_mkn.frame needs pandas (Debian: python3-pandas)") from None
    if np is None:
        raise ImportError("ox_mkn.frame needs numpy (hidden by OX_MKN_NO_NUMPY or not installed)")
    return pandas


def empty_frame(columns: Any = None) -> Any:
    """A frame of no records with frame()'s columns (or those named) and dtypes."""
    pd = _pandas()
    return pd.DataFrame({name: pd.Series([], dtype=dtype) for name, dtype in COLUMNS if columns is None or name in columns})


#: The columns a filter may name, and its operators.
FILTER_COLUMNS = ("name", "name_id", "format", "section", "key_id")
_OPERATORS = ("==", "!=", "in", "not in")


def check_columns(columns: Any) -> Optional[List[str]]:
    """columns as a list of frame()'s column names (in frame()'s order), or None for all."""
    if columns is None:
        return None
    asked = [columns] if isinstance(columns, str) else list(columns)
    known = [name for name, _ in COLUMNS]
    unknown = [c for c in asked if c not in known]
    if unknown:
        raise ValueError(f"no such column: {', '.join(map(str, unknown))} (the columns: {', '.join(known)})")
    return [name for name in known if name in asked]


def check_filters(filters: Any) -> Optional[List[Tuple[Any, Any, Any]]]:
    """filters as a list of (column, operator, value) triples (all must
    hold), values of "in" and "not in" as sets; None for none."""
    if filters is None:
        return None
    checked = []
    for f in filters:
        try:
            column, op, value = f
        except (TypeError, ValueError):
            raise ValueError(f"a filter is (column, operator, value), not {f!r}") from None
        if column not in FILTER_COLUMNS:
            raise ValueError(f"a filter names one of {', '.join(FILTER_COLUMNS)}, not {column!r}")
        if op not in _OPERATORS:
            raise ValueError(f"a filter's operator is one of {', '.join(_OPERATORS)}, not {op!r}")
        if op in ("in", "not in"):
            value = set(value)
        checked.append((column, op, value))
    return checked


def _kept(filters: List[Tuple[Any, Any, Any]], n: int, column: Any) -> Any:
    """The mask of the records every filter keeps; column(name) gives a
    filter column's cells (a list), built only for the columns filtered on."""
    mask = np.ones(n, dtype=bool)
    for name, op, value in filters:
        cells = column(name)
        if op in ("==", "!="):
            hit = np.fromiter((c == value for c in cells), dtype=bool, count=n)
        else:
            hit = np.fromiter((c in value for c in cells), dtype=bool, count=n)
        mask &= ~hit if op in ("!=", "not in") else hit
    return mask


def blob_columns(blob: Blob, file: Optional[str] = None, blob_offset: int = 0, key: Any = None,
                 names: Any = None, columns: Optional[List[str]] = None, filters: Optional[List[Tuple[Any, Any, Any]]] = None) -> dict:
    """frame()'s columns of one blob, as numpy arrays and lists; the names
    from names (a NameTable) when given, else the blob's own.  columns: only
    those are built (all by default); filters (checked by check_filters):
    only the records they keep are, their values alone decoded.  Only reads
    the blob: nothing of it changes."""
    c = blob._columns
    n = len(blob)
    fmt = c["format"]
    ids = c["name_id"]
    key_id = c["key_id"]
    table = names if names is not None else blob.names
    built: dict = {}

    def column(name: str) -> Any:
        if name not in built:
            if name == "name":
                if table is None:
                    built[name] = [None] * n
                else:
                    found = {i: table.find(i) for i in np.unique(ids).tolist()}
                    built[name] = [found[i] for i in ids.tolist()]
            elif name == "format":
                spelled = {f: format_of(f).name for f in np.unique(fmt).tolist()}  # the library's table: "20" for an id without a name
                built[name] = [spelled[f] for f in fmt.tolist()]
            elif name == "section":
                places = blob.places()  # the library's: sections known for all records or for none
                built[name] = [_SECTION_OF_PLACE[p] for p in places] if any(places) else None
            elif name == "name_id":
                built[name] = ids.astype(np.int64)
            elif name == "key_id":
                built[name] = key_id.astype(np.int64)
        return built[name]

    rows = None
    if filters:
        mask = _kept(filters, n, lambda name: column(name) if name != "section" or column(name) is not None
                     else [None] * n)
        if not mask.all():
            rows = np.flatnonzero(mask)
    want = check_columns(columns) or [name for name, _ in COLUMNS]
    m = n if rows is None else len(rows)

    def pick(cells: Any) -> Any:
        if rows is None:
            return cells
        if isinstance(cells, list):
            return [cells[i] for i in rows.tolist()]
        return cells[rows]

    out: dict = {}
    for name in want:
        if name == "file":
            out[name] = [file] * m
        elif name == "blob_offset":
            out[name] = np.full(m, blob_offset, np.int64)
        elif name == "record_offset":
            out[name] = pick(c["payload_offset"].astype(np.int64) - 8)
        elif name == "count":
            out[name] = pick((c["payload_length"] // _element_sizes()[fmt]).astype(np.int64))
        elif name == "values":
            out[name] = _values(blob, key, rows)
        elif name == "section":
            section = column(name)
            out[name] = None if section is None else np.array(pick(section), np.int64)
        else:
            out[name] = pick(column(name))
    out["_rows"] = m
    return out


def _values(blob: Blob, key: Any, rows: Any) -> list:
    """The values cells of the records (those at rows, when given)."""
    records = blob.records
    k = key_bytes(key) if key is not None else blob.key
    if rows is not None:
        return [_cell(records[i], k) for i in rows.tolist()]
    n = len(blob)
    values: list = [None] * n
    for (f, count), group in blob.arrays().items():
        data = group.values
        if f == Format.char:
            cells = [row.tobytes() for row in data]
        elif count == 1:
            cells = list(data[:, 0])  # numpy scalars
        else:
            cells = list(data)
        for i, cell in zip(group.index.tolist(), cells):
            values[i] = cell
    if k is not None:
        for i in np.flatnonzero(blob._columns["key_id"] != 0).tolist():
            values[i] = _cell(records[i], k)
    return values


def _cell(r: Any, key: Optional[bytes]) -> Any:
    """One record's values cell: a copy, a scalar for one element, bytes for
    char, None for a record scrambled under a key not given."""
    if r.key_id:
        if key is None:
            return None
        try:
            v = r.values(key)
        except ValueError:
            return None  # scrambled under another key
    else:
        v = r.values()
        if r.format != Format.char:
            v = v.copy()
    return v if r.format == Format.char or r.count != 1 else v[0]


def _element_sizes() -> Any:
    from ._gather import element_size_array

    return element_size_array()


def _sources(blobs_or_paths: Any) -> List[Any]:
    """Blobs and paths: a buffer of bytes is one blob's, a str with glob
    characters its matches (sorted; ** reaches into folders, and a glob
    that matches nothing raises FileNotFoundError)."""
    given = [blobs_or_paths] if isinstance(blobs_or_paths, (Blob, str, os.PathLike, bytes, bytearray, memoryview)) \
        else list(blobs_or_paths)
    out: List[Any] = []
    for source in given:
        if isinstance(source, (bytes, bytearray, memoryview)):
            out.append(Blob(source))
        elif isinstance(source, str) and glob.has_magic(source):
            found = sorted(glob.glob(source, recursive=True))
            if not found:
                raise FileNotFoundError(f"{source} resolved to no files")
            out += found
        elif isinstance(source, (Blob, str, os.PathLike)):
            out.append(source)
        else:
            raise TypeError(f"frame takes Blobs, paths, globs and buffers of blob bytes, not {type(source).__name__}")
    return out


def frame(blobs_or_paths: "Union[Blob, str, os.PathLike, Iterable[Any]]", names: Any = None,
          key: Any = None, *, columns: Any = None, filters: Any = None) -> Any:
    """A pandas.DataFrame with one row per record of the blobs: a Blob, a
    path (str or os.PathLike) of a file, a glob (a str: its matches, sorted),
    bytes of one blob, or an iterable of them, in that order.  A file that is not one blob alone gives the records of every
    blob the library's finder reports in it (those inside another blob's
    record read once, as part of it), blob_offset saying where each starts.  Columns: file (the path, None for a Blob not
    opened from a file), blob_offset, record_offset, section (1, 2 or <NA>),
    format (its name: "f32", or "20" for an id without one),
    name_id, name (from names, else a Blob's own table; None when unknown),
    key_id, count and values: a numpy array of the record's values (a copy,
    raw for the fixed-point formats, as Record.values gives them), a numpy
    scalar for a record of one element, bytes for char, and for a scrambled
    record its values when key (else the Blob's own) is its key, None
    otherwise.  Paths are opened with Blob.open and closed again; Blobs
    given stay open.  pandas is imported here, not with the package.

    columns: the names of the columns to build (the others are not made:
    without values, no record's values are decoded).  filters: a list of
    (column, operator, value) that every row kept satisfies, column one of
    name, name_id, format (its name), section and key_id, operator "==",
    "!=", "in" or "not in" (a collection of values): judged from the
    records' headers, before any values are decoded, so a record left out
    costs no decoding."""
    pd = _pandas()
    table = as_table(names) if names is not None else None
    select: Dict[str, Any] = {"columns": check_columns(columns), "filters": check_filters(filters)}
    parts = []
    for source in _sources(blobs_or_paths):
        if isinstance(source, Blob):
            parts.append(blob_columns(source, getattr(source, "path", None), 0, key, names=table, **select))
        else:
            parts += file_columns(os.fspath(source), table, key, **select)
    return columns_to_frame(pd, parts, select["columns"])


def outermost(found: Any) -> List[Any]:
    """The blobs of a finder's list (in offset order) that lie inside no
    other one of the list: a blob carried in another's record is read as
    part of it, not again."""
    kept: List[Any] = []
    end = 0
    for b in found:
        if b.offset >= end:
            kept.append(b)
            end = b.offset + b.size
    return kept


def file_columns(path: str, table: Any, key: Any, **select: Any) -> List[dict]:
    """frame()'s columns of every blob in a file, one dict each: the file as
    one blob when it is one, else each blob the library's finder reports in
    it that lies inside no other (blob_offset saying where).  A file in
    which no blob is found raises the error of reading it as one blob,
    naming the file."""
    try:
        with Blob.open(path, names=table, key=key) as blob:
            if blob.size == os.path.getsize(path):
                return [blob_columns(blob, path, 0, key, **select)]
    except Error as error:
        failed: Optional[Error] = error
    else:
        failed = None
    with open(path, "rb") as f:
        data = f.read()
    return _found_columns(data, path, table, key, failed, **select)


def data_columns(data: bytes, path: str, table: Any, key: Any, **select: Any) -> List[dict]:
    """file_columns for a file's bytes read already (from any file system):
    path is what the file column says."""
    try:
        with Blob(data, names=table, key=key) as blob:
            if blob.size == len(data):
                return [blob_columns(blob, path, 0, key, **select)]
    except Error as error:
        failed: Optional[Error] = about_file(error, path)
    else:
        failed = None
    return _found_columns(data, path, table, key, failed, **select)


def _found_columns(data: bytes, path: str, table: Any, key: Any, failed: Optional[Error], **select: Any) -> List[dict]:
    found = outermost(find_blobs(data))
    if not found:
        if failed is not None:
            raise failed
        found = [FoundBlob(0, inspect(data).size, "", 0, "")]  # a blob with bytes after it that hold none
    parts = []
    for b in found:
        try:
            with Blob(memoryview(data)[b.offset : b.offset + b.size], names=table, key=key) as one:
                one.path = path
                parts.append(blob_columns(one, path, b.offset, key, **select))
        except Error as error:
            raise about_file(error, path) from None
    return parts


def columns_to_frame(pd: Any, parts: Any, columns: Optional[List[str]] = None) -> Any:
    """One DataFrame of the columns of several blobs (those named, in
    frame()'s order), with COLUMNS' dtypes."""
    if not parts:
        return empty_frame(columns)
    data = {}
    for name, dtype in COLUMNS:
        if columns is not None and name not in columns:
            continue
        if name == "section":
            cells = []
            for p in parts:
                s = p["section"]
                cells.extend([None] * p["_rows"] if s is None else s.tolist())
            data[name] = pd.array(cells, dtype="Int8")
        elif dtype == "object":
            cells = []
            for p in parts:
                cells.extend(p[name])
            data[name] = _cells(cells)
        else:
            data[name] = np.concatenate([p[name] for p in parts]).astype(dtype)
    return pd.DataFrame(data, index=pd.RangeIndex(sum(p["_rows"] for p in parts)))


def _cells(cells: Any) -> Any:
    """An object array of cells without numpy broadcasting arrays into it."""
    out = np.empty(len(cells), dtype=object)
    for i, cell in enumerate(cells):
        out[i] = cell
    return out

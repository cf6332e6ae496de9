"""Blobs as a pandas DataFrame, one row per record.  pandas is imported only
when a frame is asked for, so the package itself never needs it."""

import os
from typing import Any, Iterable, List, Optional, Union

from ._blob import _SECTION_OF_PLACE, Blob, key_bytes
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


def empty_frame() -> Any:
    """A frame of no records with frame()'s columns and dtypes."""
    pd = _pandas()
    return pd.DataFrame({name: pd.Series([], dtype=dtype) for name, dtype in COLUMNS})


def blob_columns(blob: Blob, file: Optional[str] = None, blob_offset: int = 0, key: Any = None,
                 names: Any = None) -> dict:
    """frame()'s columns of one blob, as numpy arrays and lists; the names
    from names (a NameTable) when given, else the blob's own.  Only reads
    the blob: nothing of it changes."""
    c = blob._columns
    n = len(blob)
    record_offset = c["payload_offset"].astype(np.int64) - 8
    fmt = c["format"]
    key_id = c["key_id"]
    places = blob.places()  # the library's: sections known for all records or for none
    section = np.array([_SECTION_OF_PLACE[p] for p in places], np.int64) if any(places) else None
    values = [None] * n
    for (f, count), group in blob.arrays().items():
        rows = group.values
        if f == Format.char:
            cells = [row.tobytes() for row in rows]
        elif count == 1:
            cells = list(rows[:, 0])  # numpy scalars
        else:
            cells = list(rows)
        for i, cell in zip(group.index.tolist(), cells):
            values[i] = cell
    k = key_bytes(key) if key is not None else blob.key
    if k is not None:
        records = blob.records
        for i in np.flatnonzero(key_id != 0).tolist():
            r = records[i]
            try:
                v = r.values(k)
            except ValueError:
                continue  # scrambled under another key: None
            values[i] = v if r.format == Format.char or r.count != 1 else v[0]
    ids = c["name_id"]
    if names is None:
        names = [blob._name_of(i) for i in ids.tolist()] if blob.names is not None else [None] * n
    else:
        found = {i: names.find(i) for i in np.unique(ids).tolist()}
        names = [found[i] for i in ids.tolist()]
    return {
        "file": [file] * n,
        "blob_offset": np.full(n, blob_offset, np.int64),
        "record_offset": record_offset,
        "section": section,
        "format": [format_of(f).name for f in fmt.tolist()],  # the library's table: "20" for an id without a name
        "name_id": ids.astype(np.int64),
        "name": names,
        "key_id": key_id.astype(np.int64),
        "count": (c["payload_length"] // _element_sizes()[fmt]).astype(np.int64),
        "values": values,
    }


def _element_sizes() -> Any:
    from ._blob import element_size_array

    return element_size_array()


def _sources(blobs_or_paths: Any) -> Any:
    if isinstance(blobs_or_paths, (Blob, str, os.PathLike)):
        return [blobs_or_paths]
    return list(blobs_or_paths)


def frame(blobs_or_paths: "Union[Blob, str, os.PathLike, Iterable[Any]]", names: Any = None,
          key: Any = None) -> Any:
    """A pandas.DataFrame with one row per record of the blobs: a Blob, a
    path (str or os.PathLike) of a file, or an iterable of them, in that
    order.  A file that is not one blob alone gives the records of every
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
    given stay open.  pandas is imported here, not with the package."""
    pd = _pandas()
    table = as_table(names) if names is not None else None
    parts = []
    for source in _sources(blobs_or_paths):
        if isinstance(source, Blob):
            parts.append(blob_columns(source, getattr(source, "path", None), 0, key, names=table))
        else:
            parts += file_columns(os.fspath(source), table, key)
    return columns_to_frame(pd, parts)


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


def file_columns(path: str, table: Any, key: Any) -> List[dict]:
    """frame()'s columns of every blob in a file, one dict each: the file as
    one blob when it is one, else each blob the library's finder reports in
    it that lies inside no other (blob_offset saying where).  A file in
    which no blob is found raises the error of reading it as one blob,
    naming the file."""
    try:
        with Blob.open(path, names=table, key=key) as blob:
            if blob.size == os.path.getsize(path):
                return [blob_columns(blob, path, 0, key)]
    except Error as error:
        failed: Optional[Error] = error
    else:
        failed = None
    with open(path, "rb") as f:
        data = f.read()
    return _found_columns(data, path, table, key, failed)


def data_columns(data: bytes, path: str, table: Any, key: Any) -> List[dict]:
    """file_columns for a file's bytes read already (from any file system):
    path is what the file column says."""
    try:
        with Blob(data, names=table, key=key) as blob:
            if blob.size == len(data):
                return [blob_columns(blob, path, 0, key)]
    except Error as error:
        failed: Optional[Error] = about_file(error, path)
    else:
        failed = None
    return _found_columns(data, path, table, key, failed)


def _found_columns(data: bytes, path: str, table: Any, key: Any, failed: Optional[Error]) -> List[dict]:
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
                parts.append(blob_columns(one, path, b.offset, key))
        except Error as error:
            raise about_file(error, path) from None
    return parts


def columns_to_frame(pd: Any, parts: Any) -> Any:
    """One DataFrame of the columns of several blobs, with COLUMNS' dtypes."""
    if not parts:
        return empty_frame()
    data = {}
    for name, dtype in COLUMNS:
        if name == "section":
            cells = []
            for p in parts:
                s = p["section"]
                cells.extend([None] * len(p["name_id"]) if s is None else s.tolist())
            data[name] = pd.array(cells, dtype="Int8")
        elif dtype == "object":
            cells = []
            for p in parts:
                cells.extend(p[name])
            data[name] = _cells(cells)
        else:
            data[name] = np.concatenate([p[name] for p in parts]).astype(dtype)
    return pd.DataFrame(data)


def _cells(cells: Any) -> Any:
    """An object array of cells without numpy broadcasting arrays into it."""
    out = np.empty(len(cells), dtype=object)
    for i, cell in enumerate(cells):
        out[i] = cell
    return out

"""Blobs on a Dask cluster: many files read into one dask DataFrame, and large
files searched in byte ranges.  Importing this module imports dask (Debian:
python3-dask, and python3-distributed for a cluster); ``import ox_mkn`` never
does.

    import ox_mkn.dask
    df = ox_mkn.dask.read_blobs("fleet/**/*.mknt", names="names.h")
    df.groupby("name")["count"].sum().compute()

With a cluster, create a dask.distributed Client first; every worker must
see the files at the same absolute paths (a shared file system; relative
paths are resolved here), or reach them through fsspec URLs, and load the
library (OX_MKN_LIBRARY, or an installed package).
"""

import glob as _glob
import operator
import os
from typing import Any, Dict, Iterable, List, Optional, Sequence, Tuple, Union

import dask.dataframe as dd

from . import _frame
from ._blob import key_bytes
from ._errors import BadDataError, Error, about_file
from ._describe import find_blobs_in_range, positive_window
from ._names import NameTable

#: The columns of find_blobs(), in order, with their dtypes.
FOUND_COLUMNS = (
    ("file", "object"),
    ("offset", "int64"),
    ("size", "int64"),
    ("byte_order", "object"),
    ("records", "int64"),
    ("checksum_rule", "object"),
)


def _local(path: Any) -> str:
    """A path or file:// URL as an absolute path of this machine: resolved
    here, on the client, so that a worker started in another directory reads
    the same file."""
    path = os.fspath(path)
    if path.startswith("file://"):
        path = path[len("file://") :]
    return os.path.abspath(path)


def _given(paths_or_glob: Any) -> List[Any]:
    if isinstance(paths_or_glob, (str, os.PathLike)):
        return [paths_or_glob]
    return list(paths_or_glob)


def _is_url(path: Any) -> bool:
    return isinstance(path, str) and "://" in path and not path.startswith("file://")


def _remote(paths_or_glob: Any, storage_options: Optional[Dict[str, Any]]) -> Tuple[Any, List[str]]:
    """The fsspec file system of URLs (with storage_options) and the files
    they name, as URLs, globs expanded here; FileNotFoundError for a glob
    that matches nothing or a file that is not there."""
    try:
        import fsspec  # type: ignore[import]
    except ImportError:
        raise ImportError("URLs and storage_options need fsspec (Debian: python3-fsspec)") from None
    given = [os.fspath(p) for p in _given(paths_or_glob)]
    if not given:
        return None, []
    fs, _ = fsspec.core.url_to_fs(given[0], **(storage_options or {}))
    paths: List[str] = []
    for p in given:
        if _glob.has_magic(p):
            found = sorted(fs.glob(p))
            if not found:
                raise FileNotFoundError(f"{p} resolved to no files")
            paths += [fs.unstrip_protocol(f) for f in found]
        elif not fs.isfile(p):
            raise FileNotFoundError(f"no such file: {p}")
        else:
            paths.append(fs.unstrip_protocol(fs._strip_protocol(p)))  # spelled as a glob's matches are
    return fs, paths


def _paths(paths_or_glob: "Union[str, os.PathLike, Iterable[Any]]") -> List[str]:
    """A glob (str: its matches, sorted; ** reaches into folders), a path, or
    an iterable of paths, as absolute paths.  A glob that matches nothing or
    a file that is not there raises FileNotFoundError now, not on a worker."""
    paths: List[str] = []
    for p in _given(paths_or_glob):
        path = _local(p)
        if isinstance(p, str) and _glob.has_magic(path):
            found = sorted(_glob.glob(path, recursive=True))
            if not found:
                raise FileNotFoundError(f"{p} resolved to no files")
            paths += found
        elif not os.path.isfile(path):
            raise FileNotFoundError(f"no such file: {path}")
        else:
            paths.append(path)
    return paths


def _names_argument(names: Any) -> Any:
    """names as workers can take it: an absolute path checked here, or header
    text as bytes."""
    if names is None or isinstance(names, bytes):
        return names
    if isinstance(names, (str, os.PathLike)):
        path = _local(names)
        if not os.path.isfile(path):
            raise FileNotFoundError(f"no such names header: {path}")
        return path
    if isinstance(names, NameTable):
        raise TypeError("a NameTable stays in its process: give read_blobs the header's path or its text as bytes")
    raise TypeError(f"names is a path or header text as bytes, not {type(names).__name__}")


#: errors="mark": frame()'s columns with the integers nullable, and problem.
MARKED_COLUMNS = tuple((name, "Int64" if dtype == "int64" else dtype) for name, dtype in _frame.COLUMNS) + (
    ("problem", "object"),
)


def _problem_text(error: BaseException) -> str:
    if isinstance(error, BadDataError) and error.message is not None:
        return error.message  # the library's words, as mknt check prints them
    if isinstance(error, Error):
        return error.detail
    return str(error)


def _read_partition(paths: Sequence[str], names: Any, key: Optional[bytes], errors: str = "raise",
                    fs: Any = None, columns: Optional[List[str]] = None, filters: Any = None,
                    key_file: Optional[str] = None) -> Any:
    """One partition: the frame of a few files, read in the worker."""
    pd = _frame._pandas()
    if key_file is not None:
        with open(key_file, "rb") as f:
            key = key_bytes(f.read().strip().decode("ascii", "replace"))
    table = None
    if names is not None:
        table = NameTable(names) if isinstance(names, bytes) else NameTable.from_file(names)
    parts = []
    bad = []
    try:
        for path in paths:
            try:
                if fs is None:
                    parts += _frame.file_columns(path, table, key, columns=columns, filters=filters)
                else:
                    with fs.open(path, "rb") as f:
                        data = f.read()
                    parts += _frame.data_columns(data, path, table, key, columns=columns, filters=filters)
            except (Error, OSError) as error:
                if errors == "raise":
                    if isinstance(error, Error):
                        raise about_file(error, path)
                    raise
                if errors == "mark":
                    bad.append((path, _problem_text(error)))
    finally:
        if table is not None:
            table.close()
    frame = _frame.columns_to_frame(pd, parts, columns)
    if errors != "mark":
        return frame
    frame = frame.astype({name: dtype for name, dtype in MARKED_COLUMNS[:-1] if name in frame.columns})
    frame["problem"] = pd.Series([None] * len(frame), dtype="object", index=frame.index)
    if not bad:
        return frame
    marks = pd.DataFrame({name: pd.Series([None] * len(bad), dtype=dtype) for name, dtype in MARKED_COLUMNS
                          if name in frame.columns})
    marks["file"] = pd.Series([p for p, _ in bad], dtype="object")
    marks["problem"] = pd.Series([t for _, t in bad], dtype="object")
    return pd.concat([frame, marks], ignore_index=True)


def _marked_empty(columns: Optional[List[str]]) -> Any:
    pd = _frame._pandas()
    return pd.DataFrame({name: pd.Series([], dtype=dtype) for name, dtype in MARKED_COLUMNS
                         if columns is None or name in columns or name == "problem"})


def read_blobs(paths_or_glob: "Union[str, os.PathLike, Iterable[Any]]", names: Any = None, key: Any = None,
               files_per_partition: int = 256, errors: str = "raise",
               storage_options: Optional[Dict[str, Any]] = None, columns: Any = None,
               filters: Any = None, key_file: "Union[str, os.PathLike, None]" = None) -> "dd.DataFrame":
    """A dask DataFrame of the records of many blob files, with the columns
    and dtypes of ox_mkn.frame(), files_per_partition files a partition, in
    the order of the paths (a glob's matches are sorted).  names: the
    header's path or its text as bytes; key: 16 bytes or 32 hex digits.

    Paths (and file:// URLs) are resolved here, on the client, to absolute
    paths; a glob that matches nothing, a file or a names header that is not
    there raise FileNotFoundError here.  errors: what a file that cannot be
    read as a blob does on its worker: "raise" (the default) fails the
    computation with the file's error, naming it (a damaged blob is a
    BadDataError on the client too); "skip" leaves it out; "mark" gives one
    row for it with its path in file and why in a last column, problem (the
    library's words for a damaged blob; None on the rows of records), the
    other columns null (the integer columns nullable Int64 then).

    URLs of other file systems ("memory://", "s3://", ...) go through fsspec
    (Debian: python3-fsspec) with storage_options: globs are expanded here,
    each worker opens its files through the same file system and reads them
    whole; file and names then say the URL.  A names header given as a URL
    is read here and travels as text.

    key_file: in place of key, the path of a file holding the key (32 hex
    digits, as mknt demo writes demo.key), read by each task on its worker:
    the key itself then never enters the task graph, only the path (made
    absolute here; the file need not be readable here).

    columns and filters are frame()'s: only the columns asked for are built
    and only the records the filters keep (on name, name_id, format,
    section, key_id) are decoded, in the workers.

    Nothing is read until the frame is computed; a worker holds one
    partition's files and rows at a time."""
    files_per_partition = _count(files_per_partition, "files_per_partition")
    if errors not in ("raise", "skip", "mark"):
        raise ValueError(f'errors is "raise", "skip" or "mark", not {errors!r}')
    fs = None
    if storage_options is not None or any(_is_url(p) for p in _given(paths_or_glob)):
        fs, paths = _remote(paths_or_glob, storage_options)
    else:
        paths = _paths(paths_or_glob)
    if _is_url(names):
        names = _remote(names, storage_options)[0].cat_file(names)
    names = _names_argument(names)
    key = key_bytes(key)
    if key_file is not None:
        if key is not None:
            raise ValueError("give key or key_file, not both")
        key_file = _local(key_file)
    parts = [paths[i : i + files_per_partition] for i in range(0, len(paths), files_per_partition)] or [[]]
    columns = _frame.check_columns(columns)
    if errors == "mark" and columns is not None and "file" not in columns:
        columns = _frame.check_columns([*columns, "file"])  # a marked row says its file
    filters = _frame.check_filters(filters)
    meta = _marked_empty(columns) if errors == "mark" else _frame.empty_frame(columns)
    return dd.from_map(_read_partition, parts, names=names, key=key, errors=errors, fs=fs, columns=columns,
                       filters=filters, key_file=key_file, meta=meta, label="ox_mkn-read-blobs", enforce_metadata=False)


def _count(value: Any, what: str) -> int:
    """A positive int (numpy integers too, never a bool)."""
    if not isinstance(value, bool):
        try:
            number = operator.index(value)
        except TypeError:
            number = 0
        if number >= 1:
            return number
    raise ValueError(f"{what} is a positive int, not {value!r}")


def _found_frame(rows: List[tuple]) -> Any:
    import pandas as pd  # type: ignore[import]

    data = {name: pd.Series([r[i] for r in rows], dtype=dtype) for i, (name, dtype) in enumerate(FOUND_COLUMNS)}
    return pd.DataFrame(data)


def _find_part(part: tuple) -> Any:
    path, start, stop, window = part
    return _found_frame([(path, *b) for b in find_blobs_in_range(path, start, stop, window=window)])


def find_blobs(paths: "Union[str, os.PathLike, Iterable[Any]]", chunk: int = 64 << 20,
               window: Optional[int] = None) -> "dd.DataFrame":
    """A dask DataFrame of the valid blobs in large files (either byte
    order; nested and overlapping ones too), as ox_mkn.find_blobs reports
    them: file, offset, size, byte_order, records, checksum_rule.  Each file
    is split into ranges of chunk bytes, one task each; a task reports the
    blobs that start in its range, reading past the range's end only as far
    as the library's finder asks to judge a candidate, so a blob across a
    boundary is found once, whatever its length.  The sizes of the files
    are read when the frame is made; a task reads window bytes at a time
    (4 MiB by default)."""
    chunk = _count(chunk, "chunk (a number of bytes)")
    window = positive_window(window)
    parts = []
    for path in _paths(paths):
        size = os.path.getsize(path)
        parts += [(path, start, min(size, start + chunk), window) for start in range(0, max(size, 1), chunk)]
    meta = _found_frame([])
    if not parts:
        return dd.from_pandas(meta, npartitions=1)
    return dd.from_map(_find_part, parts, meta=meta, label="ox_mkn-find-blobs", enforce_metadata=False)


__all__ = ["read_blobs", "find_blobs", "FOUND_COLUMNS"]

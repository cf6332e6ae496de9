"""Blobs on a Dask cluster: many files read into one dask DataFrame, and large
files searched in byte ranges.  Importing this module imports dask (Debian:
python3-dask, and python3-distributed for a cluster); ``import ox_mkn`` never
does.

    import ox_mkn.dask
    df = ox_mkn.dask.read_blobs("fleet/**/*.mknt", names="names.h")
    df.groupby("name")["count"].sum().compute()

With a cluster, create a dask.distributed Client first; every worker must
see the files at the same paths (a shared file system) and load the library
(OX_MKN_LIBRARY, or an installed package).
"""

import glob as _glob
import os
from typing import Any, Iterable, List, Optional, Sequence, Union

import dask.dataframe as dd

from . import _frame
from ._blob import key_bytes
from ._describe import find_blobs_in_range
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


def _paths(paths_or_glob: "Union[str, os.PathLike, Iterable[Any]]") -> List[str]:
    """A glob (str: its matches, sorted; ** reaches into folders), a path, or
    an iterable of paths."""
    if isinstance(paths_or_glob, os.PathLike):
        return [os.fspath(paths_or_glob)]
    if isinstance(paths_or_glob, str):
        if _glob.has_magic(paths_or_glob):
            return sorted(_glob.glob(paths_or_glob, recursive=True))
        return [paths_or_glob]
    return [os.fspath(p) for p in paths_or_glob]


def _names_argument(names: Any) -> Any:
    """names as workers can take it: a path, or header text as bytes."""
    if names is None or isinstance(names, bytes):
        return names
    if isinstance(names, (str, os.PathLike)):
        return os.fspath(names)
    if isinstance(names, NameTable):
        raise TypeError("a NameTable stays in its process: give read_blobs the header's path or its text as bytes")
    raise TypeError(f"names is a path or header text as bytes, not {type(names).__name__}")


def _read_partition(paths: Sequence[str], names: Any, key: Optional[bytes]) -> Any:
    """One partition: the frame of a few files, read in the worker."""
    table = None
    if names is not None:
        table = NameTable(names) if isinstance(names, bytes) else NameTable.from_file(names)
    try:
        return _frame.frame(list(paths), names=table, key=key)
    finally:
        if table is not None:
            table.close()


def read_blobs(paths_or_glob: "Union[str, os.PathLike, Iterable[Any]]", names: Any = None, key: Any = None,
               files_per_partition: int = 256) -> "dd.DataFrame":
    """A dask DataFrame of the records of many blob files, with the columns
    and dtypes of ox_mkn.frame(), files_per_partition files a partition, in
    the order of the paths (a glob's matches are sorted).  names: the
    header's path or its text as bytes; key: 16 bytes or 32 hex digits.
    Nothing is read until the frame is computed; a worker holds one
    partition's files and rows at a time."""
    if isinstance(files_per_partition, bool) or not isinstance(files_per_partition, int) or files_per_partition < 1:
        raise ValueError(f"files_per_partition is a positive int, not {files_per_partition!r}")
    paths = _paths(paths_or_glob)
    names = _names_argument(names)
    key = key_bytes(key)
    parts = [paths[i : i + files_per_partition] for i in range(0, len(paths), files_per_partition)] or [[]]
    return dd.from_map(_read_partition, parts, names=names, key=key, meta=_frame.empty_frame(),
                       label="ox_mkn-read-blobs", enforce_metadata=False)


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
    if isinstance(chunk, bool) or not isinstance(chunk, int) or chunk < 1:
        raise ValueError(f"chunk is a positive number of bytes, not {chunk!r}")
    parts = []
    for path in _paths(paths):
        size = os.path.getsize(path)
        parts += [(path, start, min(size, start + chunk), window) for start in range(0, max(size, 1), chunk)]
    meta = _found_frame([])
    if not parts:
        return dd.from_pandas(meta, npartitions=1)
    return dd.from_map(_find_part, parts, meta=meta, label="ox_mkn-find-blobs", enforce_metadata=False)


__all__ = ["read_blobs", "find_blobs", "FOUND_COLUMNS"]

#!/usr/bin/env python3
"""The differential test's reader of the Python package: one document per
case of CORPUS/cases.tsv, as README.md describes, into OUT.jsonl.

    read_python.py CORPUS OUT.jsonl     (the package from PYTHONPATH or installed)
"""

import warnings
from typing import Any, Dict, Optional

import common
import ox_mkn


def record_doc(record: Any, key: Optional[bytes]) -> Dict[str, Any]:
    doc: Dict[str, Any] = {
        "offset": record.offset, "size": record.size, "format": int(record.data_format),
        "format_name": record.format.name, "key_id": record.key_id, "name_id": record.name_id,
        "section": record.section, "filler": record.is_filler, "name": record.name,
    }
    try:
        doc["values"] = common.values(record.data_format, bytes(memoryview(record.values(key)).cast("B")))
        doc["read"] = "ok"
    except ox_mkn.ScrambledError as e:
        doc["values"] = None
        code = getattr(e, "code", None)
        doc["read"] = {128: "needs_key", 256: "wrong_key"}.get(code or 0, "needs_key" if key is None else "wrong_key")
    return doc


def blob_doc(corpus: str, case: common.Case) -> Dict[str, Any]:
    key = common.key_bytes(corpus, case.key)
    names = None
    doc: Dict[str, Any] = {"case": case.id}
    if case.names is not None:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            names = ox_mkn.NameTable.from_file(common.path(corpus, case.names) or "", case.enum)
        if hasattr(ox_mkn, "NameWarning"):  # the package reports them
            said = [w.message for w in caught if isinstance(w.message, ox_mkn.NameWarning)]
            doc["warnings"] = [{"line": w.line, "text": w.message} for w in said]
            doc["warning_kinds"] = [w.kind for w in said]
    with open(common.path(corpus, case.file) or "", "rb") as f:
        data = f.read()
    try:
        blob = ox_mkn.Blob(data, names=names, key=key)
    except ox_mkn.BadDataError as e:
        doc.update(verdict="invalid", problem=getattr(e, "message", e.detail))
        return doc
    doc.update(verdict="valid", problem=None, byte_order=blob.byte_order,
               records=[record_doc(r, key) for r in blob])
    blob.close()
    return doc


def store_doc(corpus: str, case: common.Case) -> Dict[str, Any]:
    """A store filled by the package's Store and read from its blob()."""
    recipe = common.recipe(corpus, case.file)
    store = ox_mkn.Store(recipe.capacity1, recipe.capacity2)
    for section, fmt, name_id, which, payload in recipe.records:
        store.add(name_id, payload if fmt == 9 else list(payload), format=fmt, section=section,
                  key=common.key_bytes(corpus, which))
    key = common.key_bytes(corpus, "right")
    with store.blob(recipe.section, key=key) as blob:
        doc = {"case": case.id, "verdict": "valid", "problem": None, "byte_order": blob.byte_order,
               "records": [record_doc(r, key) for r in blob]}
    store.close()
    return doc


def diff_doc(corpus: str, case: common.Case) -> Dict[str, Any]:
    """The diff's text, where the package writes it (it has no entries of its own)."""
    doc: Dict[str, Any] = {"case": case.id}
    if not hasattr(ox_mkn, "diff_text"):
        return doc
    sides = []
    for name in (case.file, case.file2):
        with open(common.path(corpus, name) or "", "rb") as f:
            sides.append(f.read())
    names = None
    if case.names:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # the blob cases compare them
            names = ox_mkn.NameTable.from_file(common.path(corpus, case.names) or "")
    try:
        doc["diff_text"] = ox_mkn.diff_text(sides[0], sides[1], names=names, key=common.key_bytes(corpus, case.key))
    except ox_mkn.BadDataError as e:
        doc["diff_problem"] = e.detail
    return doc


def main() -> None:
    corpus, out_path = common.main_args()
    with open(out_path, "w") as out:
        for case in common.cases(corpus):
            if case.kind == "blob":
                common.emit(out, blob_doc(corpus, case))
            elif case.kind == "store":
                common.emit(out, store_doc(corpus, case))
            else:
                common.emit(out, diff_doc(corpus, case))


if __name__ == "__main__":
    main()

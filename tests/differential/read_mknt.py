#!/usr/bin/env python3
"""The differential test's reader of `mknt`: one document per case of
CORPUS/cases.tsv, as README.md describes, into OUT.jsonl, from what the tool
prints.

    read_mknt.py CORPUS OUT.jsonl       (the tool: $MKNT)

A blob: `mknt check` (verdict, problem, byte order), `mknt list --json`
(every record, the filler included; the name warnings on standard error)
and `mknt json` (sections and values; the filler is the record it lists in
no section).  A scrambled record is read with the key when its key id is
the key's, which `mknt get` tells; when the document gives its values as
stored bytes (numbers cannot carry them), they are read with `mknt get` (or
`mknt dump --raw`, for a second record of a format and name).  A pair: `mknt diff --json` and `mknt diff`.
"""

import json
import os
import re
import struct
import subprocess
from concurrent.futures import ThreadPoolExecutor
from fractions import Fraction
from typing import Any, Dict, List, Optional, Tuple

import common

MKNT = os.environ.get("MKNT", "mknt")
FORMAT_IDS = {"none": 0, "s8": 1, "u8": 2, "s16": 3, "u16": 4, "s32": 5, "u32": 6, "s64": 7, "u64": 8, "char": 9,
              "f32": 14, "f64": 15, "u16q16": 16, "s16q16": 17, "u8q8": 18, "s8q8": 19}
_INTS = {1: "b", 2: "B", 3: "h", 4: "H", 5: "i", 6: "I", 7: "q", 8: "Q"}
_FIXED = {16: ("I", 65536), 17: ("i", 65536), 18: ("H", 256), 19: ("h", 256)}
WARNING = re.compile(r"^mknt: [^:]*(?::(\d+))?: warning: (.*)$")  # no line: about the text as a whole


def run(*args: str) -> Tuple[int, str, str]:
    env = dict(os.environ)
    env.pop("MKNT_KEY", None)
    done = subprocess.run([MKNT, *args], capture_output=True, env=env)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def format_id(text: Any) -> int:
    return FORMAT_IDS[text] if text in FORMAT_IDS else int(text)


def nearest_f32(text: str) -> bytes:
    """The float32 nearest to a decimal (ties to even), exactly."""
    exact = Fraction(text)
    first = struct.unpack("=I", struct.pack("=f", float(exact)))[0]
    best = None
    for bits in (first - 1, first, first + 1):
        if not 0 <= bits <= 0xFFFFFFFF:
            continue
        (value,) = struct.unpack("=f", struct.pack("=I", bits))
        if value != value or value in (float("inf"), float("-inf")):
            continue
        distance = abs(Fraction(value) - exact)
        if best is None or distance < best[0] or (distance == best[0] and bits % 2 == 0):
            best = (distance, bits)
    assert best is not None
    return struct.pack("=I", best[1])


def payload_of(fmt: int, values: Any) -> bytes:
    """The bytes of the values `mknt json` printed (numbers kept as text)."""
    if fmt == 9:
        return values.encode("utf-8")
    if fmt in _INTS:
        return struct.pack(f"={len(values)}{_INTS[fmt]}", *(int(v) for v in values))
    if fmt == 14:
        return b"".join(nearest_f32(v) for v in values)
    if fmt == 15:
        return struct.pack(f"={len(values)}d", *(float(v) for v in values))
    if fmt in _FIXED:
        code, scale = _FIXED[fmt]
        raws = [Fraction(float(v)) * scale for v in values]  # the double the digits read back as
        assert all(r.denominator == 1 for r in raws), values
        return struct.pack(f"={len(raws)}{code}", *(int(r) for r in raws))
    return bytes(int(v) for v in values)


class Keyed:
    """What mknt tells of a blob read with a key: the key's id, asked once
    per blob and only when needed, of `mknt get` on a scrambled record (the
    first of its format and name): it reads the record when the ids match,
    else says "the key's id is N"."""

    KEY_ID = re.compile(r"the key's id is (\d+)|the key given has key id (\d+)")

    def __init__(self, path: str, key_file: str, rows: List[Dict[str, Any]]) -> None:
        self.path, self.key_file, self.rows = path, key_file, rows
        self._id: Optional[int] = None

    def key_id(self) -> int:
        if self._id is None:
            firsts: Dict[Tuple[Any, Any], Dict[str, Any]] = {}
            for r in self.rows:
                firsts.setdefault((r["format"], r["name_id"]), r)
            row = next((r for r in firsts.values() if r["key_id"]), None)
            if row is not None:
                status, _, err = run("get", self.path, "--format", str(format_id(row["format"])), "--name",
                                     str(row["name_id"]), "--key-file", self.key_file, "-o", "/dev/null")
            else:
                # No scrambled record is the first of its format and name:
                # dump names the key's id when it passes over a record.
                _, _, err = run("dump", self.path, "--key-file", self.key_file)
                status = 1
            found = self.KEY_ID.search(err)
            if row is not None and status == 0:
                self._id = row["key_id"]
            elif found:
                self._id = int(found.group(1) or found.group(2))
            else:
                # dump passed over none: every scrambled record it selects
                # (those of a nonzero name id) is under the key.
                shown = [r["key_id"] for r in self.rows if r["key_id"] and r["name_id"]]
                self._id = shown[0] if shown else -1
        return self._id

    def payload(self, index: int) -> bytes:
        """Record index's plain payload: `mknt get` for the first record of
        its format and name, else its piece of `mknt dump --raw --name`,
        which writes every shown record of that name id back to back."""
        rows = self.rows
        row = rows[index]
        fmt, name_id = format_id(row["format"]), row["name_id"]
        same = [i for i, r in enumerate(rows) if format_id(r["format"]) == fmt and r["name_id"] == name_id]
        if same[0] == index:
            args = ["get", self.path, "--format", str(fmt), "--name", str(name_id), "--key-file", self.key_file,
                    "-o", "-"]
        else:
            args = ["dump", self.path, "--raw", "--name", str(name_id), "--key-file", self.key_file]
        done = subprocess.run([MKNT, *args], capture_output=True)
        if same[0] == index:
            return bytes(done.stdout)
        at = 0
        for i, r in enumerate(rows):
            if r["name_id"] != name_id or (r["key_id"] and r["key_id"] != self.key_id()):
                continue
            if i == index:
                return bytes(done.stdout[at : at + r["size"] - 8])
            at += r["size"] - 8
        raise AssertionError("the record is not among those dump shows")


def record_values(keyed: Optional[Keyed], rows: List[Dict[str, Any]], index: int,
                  doc: Dict[str, Any]) -> Tuple[str, Optional[List[str]]]:
    row = rows[index]
    fmt = format_id(row["format"])
    if row["key_id"]:
        if keyed is None:
            return "needs_key", None
        if row["key_id"] != keyed.key_id():
            return "wrong_key", None
    if "values" in doc:
        return "ok", common.values(fmt, payload_of(fmt, doc["values"]))
    if not row["key_id"]:
        return "ok", common.values(fmt, bytes.fromhex(doc["stored"]))
    # Under the key, but the document gives its values as stored bytes
    # (numbers cannot carry them).
    assert keyed is not None
    return "ok", common.values(fmt, keyed.payload(index))


def blob_doc(corpus: str, case: common.Case) -> Dict[str, Any]:
    path = common.path(corpus, case.file) or ""
    doc: Dict[str, Any] = {"case": case.id}
    status, out, err = run("check", path)
    verdict = out.strip().split(": ", 2)
    if status != 0:
        doc.update(verdict="invalid", problem=verdict[2] if len(verdict) == 3 else (out + err).strip())
        return doc
    doc.update(verdict="valid", problem=None, byte_order=verdict[2].split(" ")[0])
    names: List[str] = []
    if case.names is not None:
        names = ["--names", common.path(corpus, case.names) or ""]
        if case.enum is not None:
            names += ["--enum", case.enum]
    key_file = common.path(corpus, case.key + ".key") if case.key else None
    status, out, err = run("list", "--json", path, *names)
    rows = json.loads(out)[0]["records"]
    if names:
        doc["warnings"] = [{"line": int(m.group(1) or 0), "text": m.group(2)}
                           for m in map(WARNING.match, err.splitlines()) if m]
    status, out, _ = run("json", path, *names, *(["--key-file", key_file] if key_file else []))
    described = json.loads(out, parse_float=str, parse_int=str)
    sections: Dict[int, Tuple[int, Dict[str, Any]]] = {}
    for number in (1, 2):
        for r in described.get(f"section{number}", {}).get("records", []):
            sections[int(r["offset"])] = (number, r)
    keyed = Keyed(path, key_file, rows) if key_file else None
    records = []
    for index, row in enumerate(rows):
        fmt = format_id(row["format"])
        record = {"offset": row["offset"], "size": row["size"], "format": fmt, "format_name": row["format"],
                  "key_id": row["key_id"], "name_id": row["name_id"], "name": row.get("name")}
        if row["offset"] in sections:
            number, described_record = sections[row["offset"]]
            record.update(section=number, filler=False)
            record["read"], record["values"] = record_values(keyed, rows, index, described_record)
        else:
            # The record the document lists in no section is the filler,
            # whose bytes the document gives as section 1's free tail.
            record.update(section=1, filler=True, read="ok")
            tail = described["section1"].get("free_tail")
            payload = bytes.fromhex(tail) if isinstance(tail, str) else bytes(row["size"] - 8)
            record["values"] = common.values(fmt, payload)
        records.append(record)
    doc["records"] = records
    return doc


def diff_doc(corpus: str, case: common.Case) -> Dict[str, Any]:
    files = [common.path(corpus, case.file) or "", common.path(corpus, case.file2) or ""]
    key = ["--key-file", common.path(corpus, case.key + ".key") or ""] if case.key else []
    key += ["--names", common.path(corpus, case.names) or ""] if case.names else []
    status, out, err = run("diff", "--json", *files, *key)
    doc: Dict[str, Any] = {"case": case.id}
    if status == 2:
        # "mknt: FILE: PROBLEM": the problem is the diff's
        doc.update(diff={"trouble": True}, diff_problem=err.strip().split(": ", 2)[-1])
        return doc
    doc["diff"] = common.normal_diff(json.loads(out), format_id)
    status, out, _ = run("diff", *files, *key)
    doc["diff_text"] = out
    return doc


def main() -> None:
    corpus, out_path = common.main_args()
    todo = list(common.cases(corpus))
    with ThreadPoolExecutor(int(os.environ.get("JOBS", "4"))) as pool:
        docs = pool.map(lambda c: blob_doc(corpus, c) if c.kind == "blob" else diff_doc(corpus, c)
                        if c.kind == "diff" else {"case": c.id}, todo)  # the tool has no store of its own
        with open(out_path, "w") as out:
            for doc in docs:
                common.emit(out, doc)


if __name__ == "__main__":
    main()

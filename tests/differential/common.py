"""What the Python readers of the differential test share: the list of
cases and the normal form of values (README.md, "The document")."""

import json
import os
import struct
import sys
from typing import Any, Dict, Iterator, List, NamedTuple, Optional, Tuple

# Element codes of the formats with an element type, in host order.
_CODES = {1: "b", 2: "B", 3: "h", 4: "H", 5: "i", 6: "I", 7: "q", 8: "Q", 14: "I", 15: "Q", 16: "I", 17: "i",
          18: "H", 19: "h"}
_HEX = {14: 8, 15: 16}  # floats: their bits, in hex digits


class Case(NamedTuple):
    id: str
    kind: str  # "blob", "diff" or "store"
    file: str
    file2: Optional[str]
    key: Optional[str]  # "right", "other" or None
    names: Optional[str]
    enum: Optional[str]


def cases(corpus: str) -> Iterator[Case]:
    with open(os.path.join(corpus, "cases.tsv")) as f:
        for line in f:
            if line.startswith("#"):
                continue
            fields: List[Optional[str]] = [None if x == "-" else x for x in line.rstrip("\n").split("\t")]
            yield Case(*fields)  # type: ignore[arg-type]


class Recipe(NamedTuple):
    capacity1: int
    capacity2: int
    section: int  # prepared: 2 for both sections, 1 for section 1 alone
    records: List[Tuple[int, int, int, Optional[str], bytes]]  # section, format, name, key, payload


def recipe(corpus: str, name: str) -> Recipe:
    """A store case's file: what each reader adds to a store of its own."""
    with open(os.path.join(corpus, name)) as f:
        first, *rest = f.read().splitlines()
    c1, c2, section = map(int, first.split())
    records = []
    for line in rest:
        sec, fmt, name_id, key, payload = line.split()
        records.append((int(sec), int(fmt), int(name_id), None if key == "-" else key,
                        b"" if payload == "-" else bytes.fromhex(payload)))
    return Recipe(c1, c2, section, records)


def path(corpus: str, name: Optional[str]) -> Optional[str]:
    return None if name is None else os.path.join(corpus, name)


def key_bytes(corpus: str, which: Optional[str]) -> Optional[bytes]:
    if which is None:
        return None
    with open(os.path.join(corpus, which + ".key")) as f:
        return bytes.fromhex(f.read().strip())


def values(fmt: int, payload: bytes) -> List[str]:
    """A record's whole elements in their normal form: integers (fixed point
    as its raw integer) in decimal, floats as the hex of their bits, a char
    record as one hex string of its bytes, formats without an element type
    as bytes in decimal."""
    if fmt == 9:
        return [payload.hex()]
    code = _CODES.get(fmt, "B")
    size = struct.calcsize(code)
    n = len(payload) // size
    items = struct.unpack(f"={n}{code}", payload[: n * size])
    if fmt in _HEX:
        return [f"0x{v:0{_HEX[fmt]}x}" for v in items]
    return [str(v) for v in items]


REAL_FORMATS = (14, 15, 16, 17, 18, 19)


def real(value: Any) -> str:
    """A real element of a diff: the hex of its double's bits; a NaN or an
    infinity by name (mknt's document has no bits for them)."""
    if isinstance(value, str) or value != value or value in (float("inf"), float("-inf")):
        text = str(value).lower().lstrip("-+") if str(value).lower().lstrip("-+") == "nan" else str(value).lower()
        return {"inf": "inf", "+inf": "inf", "-inf": "-inf"}.get(text, "nan")
    return "0x" + struct.pack(">d", value).hex()


def normal_diff(report: Dict[str, Any], format_id: Any) -> Dict[str, Any]:
    """mknt's diff document with format ids for names and the elements in
    their normal form (README.md)."""
    out = {"equal": report["equal"], "header": report["header"], "records": []}
    for r in report["records"]:
        x = {k: v for k, v in r.items() if k != "name"}
        x["format"] = format_id(r["format"])
        if "differences" in r:
            is_real = x["format"] in REAL_FORMATS and r.get("compared") == "values"
            x["differences"] = [{"index": d["index"], **{side: None if d[side] is None else
                                                         real(d[side]) if is_real else str(d[side])
                                                         for side in ("old", "new")}}
                                for d in r["differences"]]
        out["records"].append(x)
    return out


def emit(out: Any, doc: Dict[str, Any]) -> None:
    out.write(json.dumps(doc, sort_keys=True, ensure_ascii=False) + "\n")


def main_args() -> List[str]:
    if len(sys.argv) != 3:
        sys.exit(f"usage: {os.path.basename(sys.argv[0])} CORPUS OUT.jsonl")
    return sys.argv[1:]

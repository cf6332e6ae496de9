#!/usr/bin/env python3
"""Compares the documents the readers wrote, case by case and field by
field, and reports every disagreement: the case, the field and which front
ends said what.  Exit 1 on any disagreement among the front ends that give
a field, 0 when they all agree.

    compare.py [--fields LIST | --all] READER.jsonl...   (the front end: the file's name, mknt.jsonl -> mknt)

A front end that gives no answer for a field (the key is absent from its
document) takes no part in that field; the summary lists who answers each
field, so a field nobody but one front end gives shows as such.
"""

import argparse
import json
import os
import sys
from typing import Any, Dict, List, Tuple

RECORD_FIELDS = ["offset", "size", "format", "format_name", "key_id", "name_id", "section", "filler", "name", "read",
                 "values"]
TOP_FIELDS = ["verdict", "problem", "byte_order", "warnings", "diff", "diff_problem", "diff_text"]
ALL_FIELDS = TOP_FIELDS + ["records"] + ["record." + f for f in RECORD_FIELDS]
# The fields the check compares (see README.md, "What is compared").
DEFAULT_FIELDS = ALL_FIELDS


def shown(value: Any, width: int = 160) -> str:
    text = json.dumps(value, sort_keys=True, ensure_ascii=False)
    return text if len(text) <= width else text[: width - 3] + "..."


def load(path: str) -> Tuple[str, Dict[str, Dict[str, Any]]]:
    name = os.path.basename(path).split(".")[0]
    docs: Dict[str, Dict[str, Any]] = {}
    with open(path) as f:
        for line in f:
            doc = json.loads(line)
            docs[doc["case"]] = doc
    return name, docs


class Report:
    def __init__(self) -> None:
        self.lines: List[str] = []
        self.by_field: Dict[str, int] = {}
        self.answered: Dict[str, set] = {}

    def compare(self, case: str, field: str, answers: Dict[str, Any]) -> None:
        for front in answers:
            self.answered.setdefault(field, set()).add(front)
        groups: Dict[str, List[str]] = {}
        for front, value in answers.items():
            groups.setdefault(json.dumps(value, sort_keys=True), []).append(front)
        if len(groups) < 2:
            return
        key = field.split("[")[0] + (field.split("]", 1)[1] if "]" in field else "")
        self.by_field[key] = self.by_field.get(key, 0) + 1
        said = " | ".join(f"{', '.join(fronts)}: {shown(json.loads(text))}" for text, fronts in groups.items())
        self.lines.append(f"{case}  {field}\n    {said}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("documents", nargs="+")
    parser.add_argument("--fields", help="comma-separated fields to compare (default: " + ",".join(DEFAULT_FIELDS) + ")")
    parser.add_argument("--all", action="store_true", help="compare every field")
    parser.add_argument("--limit", type=int, default=60, help="disagreements printed in full (default 60)")
    args = parser.parse_args()
    fields = ALL_FIELDS if args.all else (args.fields.split(",") if args.fields else DEFAULT_FIELDS)
    unknown = set(fields) - set(ALL_FIELDS)
    if unknown:
        parser.error(f"unknown fields: {', '.join(sorted(unknown))}")
    readers = dict(load(p) for p in args.documents)
    cases = sorted(set().union(*(docs.keys() for docs in readers.values())))
    report = Report()
    for case in cases:
        docs = {front: d[case] for front, d in readers.items() if case in d}
        missing = sorted(set(readers) - set(docs))
        if missing:
            report.compare(case, "case", {**{f: "missing" for f in missing}, **{f: "present" for f in docs}})
        for field in TOP_FIELDS:
            if field in fields:
                report.compare(case, field, {f: d[field] for f, d in docs.items() if field in d})
        lists = {f: d["records"] for f, d in docs.items() if isinstance(d.get("records"), list)}
        if "records" in fields:
            report.compare(case, "records", {f: len(r) for f, r in lists.items()})
        for i in range(max((len(r) for r in lists.values()), default=0)):
            for name in RECORD_FIELDS:
                if "record." + name in fields:
                    report.compare(case, f"records[{i}].{name}",
                                   {f: r[i][name] for f, r in lists.items() if i < len(r) and name in r[i]})
    total = len(report.lines)
    for line in report.lines[: args.limit]:
        print(line)
    if total > args.limit:
        print(f"... and {total - args.limit} more disagreements")
    print(f"compare.py: {len(cases)} cases read by {', '.join(sorted(readers))}; {total} disagreements")
    for field in fields:
        fronts = sorted(set().union(*(v for k, v in report.answered.items()
                                      if k == field or k.endswith("." + field.split(".")[-1]) and field.startswith("record."))))
        count = report.by_field.get(field if not field.startswith("record.") else "records." + field[7:], 0)
        print(f"  {field:<20} {count:>5} disagreements; answered by {', '.join(fronts) or 'none'}")
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Compares the documents the readers wrote, case by case and field by
field, and reports every disagreement: the case, the field and which front
ends said what.  Exit 1 on any disagreement among the front ends that give
a field, 0 when they all agree.

    compare.py [--corpus DIR] [--fields LIST] [--all | --leave-out LIST] READER.jsonl...
        (the front end: the file's name, mknt.jsonl -> mknt)

A front end that gives no answer for a field (the key is absent from its
document) takes no part in that field; the summary lists who was compared on
each field and who was left out, and a field fewer than two front ends
answer fails the check unless it is left out of all of them.
"""

import argparse
import json
import os
import sys
from typing import Any, Dict, List, Set, Tuple

RECORD_FIELDS = ["offset", "size", "format", "format_name", "key_id", "name_id", "section", "filler", "name", "read",
                 "values"]
TOP_FIELDS = ["verdict", "problem", "byte_order", "warnings", "warning_kinds", "diff", "diff_problem", "diff_text"]
ALL_FIELDS = TOP_FIELDS + ["records"] + ["record." + f for f in RECORD_FIELDS]
# What the check leaves out by default, as [WHICH/][FRONT:]FIELD: a field
# of every front end, or of one; of every case, or of those of a kind
# ("store") or whose name contains WHICH (which needs --corpus for a kind):
# the answers that still differ on this tree, each for a reason README.md
# ("What is compared") gives.
LEFT_OUT = ["diff-demo-opposite/node:diff", "node:diff_problem", "section-1-only/node:record.filler",
            "section-1-only/node:record.section"]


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
    def __init__(self, left_out: List[str]) -> None:
        self.lines: List[str] = []
        self.by_field: Dict[str, int] = {}
        self.answered: Dict[str, Set[str]] = {}  # the front ends compared on each field
        self.given: Dict[str, Set[str]] = {}  # the front ends that answer it, left out or not
        self.left_out = set(left_out)
        self.files: Dict[str, str] = {}  # each case's files, when the corpus is given
        self.kinds: Dict[str, str] = {}  # and its kind

    def out(self, case: str, front: str, field: str) -> bool:
        kind = self.kinds.get(case)
        for x in self.left_out:
            which, _, rest = x.rpartition("/")
            if rest in (field, f"{front}:{field}") and (not which or which == kind or which in case):
                return True
        return False

    def compare(self, case: str, field: str, answers: Dict[str, Any]) -> None:
        generic = "record." + field.split("].", 1)[1] if field.startswith("records[") else field
        for front in answers:
            self.given.setdefault(field, set()).add(front)
        answers = {front: value for front, value in answers.items() if not self.out(case, front, generic)}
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
        where = f"  [{self.files[case]}]" if case in self.files else ""
        self.lines.append(f"{case}  {field}{where}\n    {said}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("documents", nargs="+")
    parser.add_argument("--fields", help="comma-separated fields to compare (default: all)")
    parser.add_argument("--leave-out", help="comma-separated FRONT:FIELD or FIELD left out (default: "
                        + ",".join(LEFT_OUT) + ")")
    parser.add_argument("--also-leave-out", default="", help="comma-separated FRONT:FIELD or FIELD left out "
                        "besides those")
    parser.add_argument("--all", action="store_true", help="compare every field of every front end")
    parser.add_argument("--corpus", help="the corpus: each case is shown with its files")
    parser.add_argument("--limit", type=int, default=60, help="disagreements printed in full (default 60)")
    args = parser.parse_args()
    fields = args.fields.split(",") if args.fields else ALL_FIELDS
    left_out = [] if args.all else args.leave_out.split(",") if args.leave_out is not None else LEFT_OUT
    left_out = [x for x in left_out + args.also_leave_out.split(",") if x]
    unknown = set(fields) - set(ALL_FIELDS)
    unknown |= {x for x in left_out if x.split(":")[-1].split("/")[-1] not in ALL_FIELDS}

    if unknown:
        parser.error(f"unknown fields: {', '.join(sorted(unknown))}")
    readers = dict(load(p) for p in args.documents)
    cases = sorted(set().union(*(docs.keys() for docs in readers.values())))
    report = Report(left_out)
    if args.corpus:
        with open(os.path.join(args.corpus, "cases.tsv")) as f:
            for line in f:
                if not line.startswith("#"):
                    row = line.rstrip("\n").split("\t")
                    shown_files = " ".join(os.path.join(args.corpus, x) for x in row[2:4] if x != "-")
                    report.files[row[0]] = f"{shown_files} (key {row[4]}, names {row[5]}, enum {row[6]})"
                    report.kinds[row[0]] = row[1]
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
    vacant = []
    for field in fields:
        if field.startswith("record."):
            prefix, suffix = "records[", "]." + field[len("record."):]
            keys = [k for k in report.given if k.startswith(prefix) and k.endswith(suffix)]
            count = report.by_field.get("records." + field[len("record."):], 0)
        else:
            keys, count = [field], report.by_field.get(field, 0)
        fronts = sorted(set().union(*(report.answered.get(k, set()) for k in keys)))
        given = set().union(*(report.given.get(k, set()) for k in keys))
        gone = []
        for x in left_out:
            which, _, rest = x.rpartition("/")
            front, _, name = rest.rpartition(":")
            if name == field:
                gone.append((front or "all") + (f" in {which}" if which else ""))
        gone.sort()
        print(f"  {field:<20} {count:>5} disagreements; compared among {', '.join(fronts) or 'none'}"
              + (f" (left out: {', '.join(gone)})" if gone else ""))
        if len(given) < 2 and "all" not in gone:
            vacant.append(field)
    if vacant:
        # A field nobody compares would pass whatever the front ends say.
        print(f"compare.py: fewer than two front ends answer {', '.join(vacant)}: nothing was compared there")
        return 1
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())

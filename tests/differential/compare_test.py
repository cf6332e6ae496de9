#!/usr/bin/env python3
"""compare.py on small documents: it must see a difference wherever one
lies (a record field, a record too many, a case one reader lacks), name
the case, the field and the front ends, and pass only what is left out."""

import json
import os
import subprocess
import sys
import tempfile
import unittest
from typing import Any, Dict, List, Tuple

HERE = os.path.dirname(os.path.abspath(__file__))
# The fields the documents below answer.
FIELDS = "verdict,problem,byte_order,records," + ",".join("record." + f for f in (
    "offset", "size", "format", "format_name", "key_id", "name_id", "section", "filler", "name", "read", "values"))
RECORD = {"offset": 24, "size": 12, "format": 2, "format_name": "u8", "key_id": 0, "name_id": 7, "section": 1,
          "filler": False, "name": None, "read": "ok", "values": ["1", "2", "3", "4"]}
BLOB = {"case": "0001-a", "verdict": "valid", "problem": None, "byte_order": "host", "records": [RECORD]}


def changed(doc: Dict[str, Any], **fields: Any) -> Dict[str, Any]:
    return {**doc, **fields}


class Compare(unittest.TestCase):
    def run_compare(self, readers: Dict[str, List[Dict[str, Any]]], *options: str) -> Tuple[int, str]:
        with tempfile.TemporaryDirectory() as work:
            paths = []
            for front, docs in readers.items():
                path = os.path.join(work, front + ".jsonl")
                with open(path, "w") as f:
                    f.write("".join(json.dumps(d) + "\n" for d in docs))
                paths.append(path)
            done = subprocess.run([sys.executable, os.path.join(HERE, "compare.py"), "--leave-out", "", "--fields", FIELDS,
                                   *options,
                                   *paths], capture_output=True, text=True)
            return done.returncode, done.stdout

    def test_agreeing_documents_pass(self) -> None:
        status, out = self.run_compare({"a": [BLOB], "b": [BLOB]})
        self.assertEqual(status, 0, out)
        self.assertIn("0 disagreements", out)

    def test_each_kind_of_difference_is_reported_with_case_field_and_front_ends(self) -> None:
        other = changed(RECORD, values=["1", "2", "3", "5"])
        cases = [
            ("a record's field", changed(BLOB, records=[changed(RECORD, filler=True)]), "records[0].filler"),
            ("a value", changed(BLOB, records=[other]), "records[0].values"),
            ("a record too many", changed(BLOB, records=[RECORD, RECORD]), "records"),
            ("the verdict", changed(BLOB, verdict="invalid"), "verdict"),
            ("a case one reader lacks", {"case": "0002-b"}, "case"),
        ]
        for what, doc, field in cases:
            with self.subTest(what):
                status, out = self.run_compare({"a": [BLOB], "b": [BLOB], "c": [doc]})
                self.assertEqual(status, 1, out)
                self.assertRegex(out, rf"\b{field.replace('[', '.').replace(']', '.')}")
                self.assertRegex(out, r"a, b: .* \| c: |c: .* \| a, b: ")

    def test_a_field_left_out_passes_and_says_for_whom(self) -> None:
        doc = changed(BLOB, records=[changed(RECORD, filler=True)])
        status, out = self.run_compare({"a": [BLOB], "b": [BLOB], "c": [doc]}, "--leave-out", "c:record.filler")
        self.assertEqual(status, 0, out)
        self.assertRegex(out, r"record.filler +0 disagreements; compared among a, b \(left out: c\)")

    def test_a_field_left_out_of_some_cases_is_compared_in_the_others(self) -> None:
        doc = changed(BLOB, records=[changed(RECORD, filler=True)])
        other = changed(doc, case="0002-b")
        readers = {"a": [BLOB, changed(BLOB, case="0002-b")], "b": [BLOB, changed(BLOB, case="0002-b")],
                   "c": [doc, other]}
        status, out = self.run_compare(readers, "--leave-out", "0001/c:record.filler")
        self.assertEqual(status, 1, out)
        self.assertIn("0002-b  records[0].filler", out)
        self.assertNotIn("0001-a  records[0].filler", out)

    def test_a_field_one_front_end_answers_fails(self) -> None:
        status, out = self.run_compare({"a": [changed(BLOB, warnings=[])], "b": [BLOB]}, "--fields", "warnings")
        self.assertEqual(status, 1, out)
        self.assertIn("fewer than two front ends answer warnings", out)


if __name__ == "__main__":
    unittest.main()

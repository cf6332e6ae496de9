"""Names come from the library's name-table reader, the dump's own: each
record's name is the one `mknt dump` prints for it."""

import pytest

import ox_mkn

HEADERS = {
    "plain": "typedef enum { A = 1, B, C = 40, } ox_mkn_dnid;",
    "comments and hex": "typedef enum {\n  GAIN = 0x10, // hex reads as 0\n  LEVEL /* spaced */ = 2,\n  LAST = 3\n} ox_mkn_dnid_t;",
    "last declaration wins": "typedef enum { OLD = 1, } ox_mkn_dnid; typedef enum { NEW = 1, TWO, } ox_mkn_dnid;",
    "format enum is no table": "typedef enum { S = 1, } ox_mkn_dfid;",
    "caller's name": "typedef enum { MINE = 2, } my_names;",
    "empty body": "typedef enum { } ox_mkn_dnid;",
    "older type name": "typedef enum { OLDER = 3, } T3A_MknDataName_ID;",
    "negative value": "typedef enum { A = -1, B, } ox_mkn_dnid;",
}


@pytest.fixture(scope="module")
def blob_file(tmp_path_factory):
    store = ox_mkn.Store(512)
    for name in (0, 1, 2, 3, 4, 40, 41):
        store.add(name, [name], format="u16")
    path = tmp_path_factory.mktemp("names") / "n.mknt"
    path.write_bytes(store.prepare())
    return path


@pytest.mark.parametrize("case", sorted(HEADERS))
def test_names_are_the_dumps(case, blob_file, mknt, tmp_path):
    header = tmp_path / "names.h"
    header.write_text(HEADERS[case])
    table = ox_mkn.NameTable(HEADERS[case], enum_name="my_names")
    blob = ox_mkn.Blob(blob_file.read_bytes(), names=table)
    lines = mknt("dump", blob_file, "--names", header, "--enum", "my_names").decode().splitlines()
    expected = []
    for r in blob:
        if r.name_id == 0:
            continue  # the dump leaves name 0 out
        prefix = r.name if r.name is not None else (f"Unknown_{r.name_id}: " if table.found else f"{r.name_id}: ")
        expected.append(f"{prefix} {r.name_id}")
    assert lines == expected
    # The table as a list: the reader's entries, in declaration order.
    for entry in table:
        assert table.find(entry.value) is not None or not 0 <= entry.value <= 0xFFFF


def test_table_details():
    text = "/* x */ typedef enum { A = 5, B, C = 5, } ox_mkn_dnid;"
    table = ox_mkn.NameTable(text)
    assert [(e.name, e.value, e.value_in_text) for e in table] == [("A", 5, True), ("B", 6, False), ("C", 5, True)]
    assert table.find(5) == "A" and table.find(7) is None and len(table) == 3
    d = table.declaration
    assert text[d.open_brace] == "{" and text[d.close_brace] == "}" and d.comma_count == 3
    assert text[d.type_name : d.type_name + d.type_name_length] == "ox_mkn_dnid"
    assert not ox_mkn.NameTable("no table here").found
    assert ox_mkn.NameTable("").find(1) is None
    with pytest.raises(TypeError):
        ox_mkn.NameTable(42)

"""Names come from the library's name-table reader, the dump's own: each
record's name is the one `mknt dump` prints for it."""

import pickle
import subprocess
import warnings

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


# Headers a C compiler reads otherwise than the table: each gives its
# warnings as NameWarning (warnings.warn and the table's list), with the
# library's kind and line.
TRAPS = [
    ("typedef enum { A = 1, B = 2, C = 3 } ox_mkn_dnid;", None, {1: "A", 2: "B", 3: None},
     [("dropped", 1, "C is dropped: no comma follows it, so the table has no entry for it (C gives it 3)")]),
    ("typedef enum { GAIN = 1, } ox_mkn_dnid;\n/* old: typedef enum { OLD_GAIN = 1, } ox_mkn_dnid; */\n", None,
     {1: "GAIN"},
     [("hidden", 2, "this declaration of ox_mkn_dnid is inside a comment, which C does not see, so it names no "
                    "record; the names come from the one at line 1")]),
    ("typedef enum {A=1,} my_names; typedef enum {B=1,} ox_mkn_dnid;", "my_names", {1: "A"}, []),
    ("typedef enum {A=1,} my_names; typedef enum {B=1,} ox_mkn_dnid;", None, {1: "B"}, []),
    ("typedef enum {\n    DEMO_X = 010,\n    DEMO_TEMPERATURES = 10,\n} ox_mkn_dnid;\n", None, {10: "DEMO_X", 8: None},
     [("read_otherwise", 2, 'DEMO_X = 010 is read as 10; C gives it 8; so the table names record 10 "DEMO_X", and '
                            '"DEMO_TEMPERATURES" (line 3) names no record')]),
]


@pytest.mark.parametrize("text, enum_name, names, expected", TRAPS)
def test_warnings_of_the_traps(text, enum_name, names, expected):
    with pytest.warns(ox_mkn.NameWarning) if expected else _no_warning():
        table = ox_mkn.NameTable(text, enum_name=enum_name)
    assert [(w.kind, w.line, w.message) for w in table.warnings] == expected
    for name_id, name in names.items():
        assert table.find(name_id) == name
    # The prefix makes the library's plain reader (the dump's) read the same
    # declaration.
    plain = ox_mkn.NameTable(text.encode()[: table.prefix_end], enum_name=enum_name)
    assert [tuple(e)[:2] for e in plain] == [tuple(e)[:2] for e in table]


def test_warnings_are_given_through_the_warnings_module():
    with pytest.warns(ox_mkn.NameWarning) as caught:
        ox_mkn.NameTable("typedef enum {\n A = 0x1,\n B = 2\n} ox_mkn_dnid;")
    shown = [(w.message.kind, w.message.line, str(w.message)) for w in caught]
    assert shown == [
        ("read_otherwise", 2, "A = 0x1 is read as 0; C gives it 1"),
        ("dropped", 3, "B is dropped: no comma follows it, so the table has no entry for it (C gives it 2)"),
    ]
    assert caught[0].filename == __file__  # pointed at the caller
    with pytest.warns(ox_mkn.NameWarning) as through:
        ox_mkn.NameTable.from_text("typedef enum { A = 1, B = 2 } ox_mkn_dnid;")
    assert [w.filename for w in through] == [__file__]  # past the package's own frames
    assert issubclass(ox_mkn.NameWarning, UserWarning)
    w = pickle.loads(pickle.dumps(caught[0].message))
    assert (w.kind, w.line, w.message) == ("read_otherwise", 2, "A = 0x1 is read as 0; C gives it 1")


def test_the_count_wraps_and_says_so():
    text = "typedef enum {\n" + "".join(f"    E{i} = {i},\n" for i in range(301)) + "} ox_mkn_dnid;\n"
    with pytest.warns(ox_mkn.NameWarning):
        table = ox_mkn.NameTable(text)
    assert len(table) == 45
    assert [(w.kind, w.line, w.related_line) for w in table.warnings] == [("wrapped", 47, 302)]


def test_no_declaration_is_a_warning_of_the_whole_text():
    with pytest.warns(ox_mkn.NameWarning):
        table = ox_mkn.NameTable("/* typedef enum { A = 1, } ox_mkn_dnid; */")
    assert not table.found and table.prefix_end == 0
    assert [(w.kind, w.line) for w in table.warnings] == [("no_declaration", 0), ("hidden", 1)]


@pytest.mark.parametrize("case", sorted(HEADERS))
def test_warnings_are_mknts(case, mknt_path, tmp_path):
    header = tmp_path / "names.h"
    header.write_text(HEADERS[case])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        table = ox_mkn.NameTable(HEADERS[case], enum_name="my_names")
    done = subprocess.run([mknt_path, "list", "-", "--names", header, "--enum", "my_names"],
                          input=ox_mkn.Store(64).prepare(), capture_output=True)
    lines = [f"mknt: {header}{':' + str(w.line) if w.line else ''}: warning: {w.message}" for w in table.warnings]
    assert done.stderr.decode().splitlines() == lines


class _no_warning:
    def __enter__(self):
        self._catch = warnings.catch_warnings()
        self._catch.__enter__()
        warnings.simplefilter("error", ox_mkn.NameWarning)

    def __exit__(self, *exc):
        self._catch.__exit__(*exc)

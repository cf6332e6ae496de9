"""ox_mkn.frame and Blob.frame: one row per record, held to mknt's listing
and to each record's own attributes and values."""

import json
import subprocess
import sys

import pytest

import ox_mkn
from conftest import KEYS, random_store

pd = pytest.importorskip("pandas", reason="pandas (python3-pandas) not installed") if ox_mkn.has_numpy() else None
pytestmark = pytest.mark.skipif(pd is None, reason="numpy hidden: frame() needs numpy and pandas")


def expected_row(path, r, key):
    """What frame() must say of a record, from the Record itself."""
    if r.scrambled and (key is None or ox_mkn.key_id(key) != r.key_id):
        values = None
    else:
        values = r.values(key if r.scrambled else None)
        if r.format != ox_mkn.Format.char and r.count == 1:
            values = values[0]
    fmt = r.format.name  # "s16", or the library's "20" for an id without a name
    return (path, 0, r.offset, r.section, fmt, r.name_id, r.name, r.key_id, r.count, values)


def same(a, b):
    if hasattr(a, "tobytes") and hasattr(b, "tobytes"):
        return a.dtype == b.dtype and a.tobytes() == b.tobytes()
    if a is None or b is None or a is pd.NA or b is pd.NA:
        return (a is None or a is pd.NA) and (b is None or b is pd.NA)
    return a == b


def rows_of(df):
    return [tuple(row) for row in df.itertuples(index=False)]


def test_frame_of_files_matches_mknt_and_the_records(demo, mknt, tmp_path):
    key = ox_mkn.read_key_file(demo / "demo.key")
    paths = [str(demo / "demo.mknt")]
    for seed in range(6):
        path = tmp_path / f"r{seed}.mknt"
        path.write_bytes(random_store(seed).prepare(1 + seed % 2))
        paths.append(str(path))
    for k in (None, key, KEYS[0]):
        df = ox_mkn.frame(paths, names=demo / "names.h", key=k)
        assert list(df.columns) == [c for c, _ in ox_mkn._frame.COLUMNS]
        want = []
        for path in paths:
            with ox_mkn.Blob.open(path, names=demo / "names.h") as blob:
                want += [expected_row(path, r, k) for r in blob]
        got = rows_of(df)
        assert len(got) == len(want)
        for g, w in zip(got, want):
            assert all(same(a, b) for a, b in zip(g, w)), (g, w)
    listed = json.loads(mknt("list", demo / "demo.mknt", "--names", demo / "names.h", "--json"))[0]["records"]
    demo_rows = ox_mkn.frame(demo / "demo.mknt", names=demo / "names.h")
    assert [(e["offset"], e["name_id"], e.get("name"), e["key_id"], e["elements"]) for e in listed] == list(
        demo_rows[["record_offset", "name_id", "name", "key_id", "count"]].itertuples(index=False, name=None)
    )
    assert demo_rows["section"].tolist() == [1, 1, 1, 1, 2, 2]


def test_blob_frame_and_the_empty_frame(demo):
    blob = ox_mkn.Blob((demo / "demo.mknt").read_bytes(), names=demo / "names.h")
    df = blob.frame()
    assert df["file"].tolist() == [None] * len(blob) and df["name"].tolist() == [r.name for r in blob]
    assert df.loc[df["name"] == "DEMO_GAIN", "values"].iloc[0].tolist() == [1, -2, 300]
    assert df.loc[df["name"] == "DEMO_LABEL", "values"].iloc[0] == b"left channel"
    empty = ox_mkn.frame([])
    assert list(empty.dtypes) == list(df.dtypes) and len(empty) == 0
    assert str(df["section"].dtype) == "Int8"  # <NA> where a blob's layout does not tell


def test_pandas_is_imported_only_when_asked(demo):
    code = (
        "import sys, ox_mkn\n"
        f"blob = ox_mkn.Blob.open({str(demo / 'demo.mknt')!r})\n"
        "blob.arrays(); [r.values() for r in blob if not r.scrambled]\n"
        "assert 'pandas' not in sys.modules, 'pandas imported without a frame'\n"
        "blob.frame()\n"
        "assert 'pandas' in sys.modules\n"
    )
    subprocess.run([sys.executable, "-c", code], check=True)


def test_a_file_of_several_blobs_gives_every_blob_once(tmp_path):
    """Blobs one after another with bytes between them: each blob's records,
    at its offset; a blob carried in another's record is not read again;
    bytes holding no blob still raise, naming the file."""
    first, second = random_store(4).prepare(), random_store(5).prepare()
    carrier = ox_mkn.Store(len(first) + 64)
    carrier.add(3, first, format="u8")  # a whole blob inside a record's payload
    inner = carrier.prepare()
    junk = b"\xa5" * 13
    cases = {
        "two with bytes between": (junk + first + junk + second + junk, [(13, first), (26 + len(first), second)]),
        "one with bytes after": (first + junk, [(0, first)]),
        "one carrying another": (inner + second, [(0, inner), (len(inner), second)]),
    }
    for name, (content, blobs) in cases.items():
        path = tmp_path / "f.bin"
        path.write_bytes(content)
        got = ox_mkn.frame(path)
        want = pd.concat([ox_mkn.frame(ox_mkn.Blob(data)).assign(blob_offset=at) for at, data in blobs],
                         ignore_index=True)
        plain = ["blob_offset", "record_offset", "section", "format", "name_id", "count"]
        pd.testing.assert_frame_equal(got[plain], want[plain], check_dtype=False, obj=name)
        assert set(got["file"]) == {str(path)}
    (tmp_path / "none.bin").write_bytes(junk * 4)
    with pytest.raises(ox_mkn.BadDataError, match="none.bin"):
        ox_mkn.frame(tmp_path / "none.bin")


FILTERS = [
    [("name", "==", "DEMO_GAIN")],
    [("name", "in", ["DEMO_GAIN", "DEMO_LABEL", None])],
    [("format", "in", ["s16", "char", "20"]), ("section", "==", 1)],
    [("section", "!=", 1)],
    [("key_id", "!=", 0)],
    [("name_id", "not in", [1, 2, 3]), ("format", "!=", "none")],
    [("name_id", "==", 65535)],
]


@pytest.mark.parametrize("filters", FILTERS)
def test_columns_and_filters_are_a_full_frame_cut(filters, demo, tmp_path):
    """frame(columns=, filters=) is the full frame with the rows the filters
    keep and the columns asked for, on random stores (both sections, every
    format, scrambled records) and the demo blob."""
    paths = [demo / "demo.mknt"]
    for seed in range(12):
        path = tmp_path / f"r{seed}.mknt"
        path.write_bytes(random_store(seed).prepare(1 + seed % 2))
        paths.append(path)
    key = KEYS[0]
    full = ox_mkn.frame(paths, names=demo / "names.h", key=key)
    keep = pd.Series(True, index=full.index)
    for column, op, value in filters:
        cells = full[column].astype(object).where(full[column].notna(), None)
        hit = cells.map(lambda c: c == value if op in ("==", "!=") else c in set(value))
        keep &= ~hit if op in ("!=", "not in") else hit
    for columns in (None, ["name", "count"], ["values", "file"]):
        got = ox_mkn.frame(paths, names=demo / "names.h", key=key, columns=columns, filters=filters)
        want = full[keep].reset_index(drop=True)
        want = want if columns is None else want[[c for c in full.columns if c in columns]]
        assert list(got.columns) == list(want.columns)
        plain = [c for c in want.columns if c != "values"]
        pd.testing.assert_frame_equal(got[plain], want[plain])
        if "values" in want:
            assert len(got) == len(want)
            for a, b in zip(got["values"], want["values"]):
                assert same(a, b)


def test_records_left_out_are_not_decoded(demo, monkeypatch):
    """Neither the gather of every record nor a record's own read runs for
    records a filter leaves out or when values are not asked for."""
    calls = []
    monkeypatch.setattr(ox_mkn.Blob, "arrays", lambda self, **kw: calls.append("arrays") or {})
    real = ox_mkn.Record.values
    monkeypatch.setattr(ox_mkn.Record, "values", lambda self, *a, **kw: calls.append(self.name) or real(self, *a, **kw))
    path = demo / "demo.mknt"
    got = ox_mkn.frame(path, names=demo / "names.h", filters=[("name", "==", "DEMO_GAIN")])
    assert len(got) == 1 and list(got["values"][0]) == [1, -2, 300] and calls == ["DEMO_GAIN"]
    calls.clear()
    assert len(ox_mkn.frame(path, columns=["name_id", "count"])) == 6 and calls == []
    for bad in ([("values", "==", 1)], [("name", "<", "A")], ["name"]):
        with pytest.raises(ValueError, match="filter"):
            ox_mkn.frame(path, filters=bad)
    with pytest.raises(ValueError, match="no such column: vals"):
        ox_mkn.frame(path, columns=["vals"])


def test_frame_takes_bytes_and_globs(tmp_path):
    blobs = [random_store(seed).prepare() for seed in (1, 2)]
    for i, data in enumerate(blobs):
        (tmp_path / "sub").mkdir(exist_ok=True)
        (tmp_path / "sub" / f"b{i}.mknt").write_bytes(data)
    by_bytes = ox_mkn.frame([blobs[0], bytearray(blobs[1])])
    by_glob = ox_mkn.frame(str(tmp_path / "**" / "*.mknt"))
    assert len(by_bytes) == len(by_glob) == sum(len(ox_mkn.Blob(d)) for d in blobs)
    assert by_bytes["record_offset"].tolist() == by_glob["record_offset"].tolist()
    assert len(ox_mkn.frame(blobs[0])) == len(ox_mkn.Blob(blobs[0]))
    with pytest.raises(FileNotFoundError, match="resolved to no files"):
        ox_mkn.frame(str(tmp_path / "*.none"))
    with pytest.raises(TypeError, match="not int"):
        ox_mkn.frame([7])

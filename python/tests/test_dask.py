"""ox_mkn.dask on a real dask.distributed cluster of worker processes on the
loopback interface, started and stopped here: the records of many files
and the blobs of a file split into ranges, held to ox_mkn.frame and
ox_mkn.find_blobs in this process."""

import pytest

import ox_mkn
from conftest import KEYS, random_store

if not ox_mkn.has_numpy():
    pytest.skip("numpy hidden: the Dask reader needs numpy and pandas", allow_module_level=True)
pd = pytest.importorskip("pandas", reason="pandas (python3-pandas) not installed")
pytest.importorskip("dask.dataframe", reason="dask (python3-dask) not installed")
distributed = pytest.importorskip("distributed", reason="dask.distributed (python3-distributed) not installed")
import ox_mkn.dask  # noqa: E402

pytestmark = pytest.mark.cluster


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None, silence_logs=40)
    c = distributed.Client(cluster)
    try:
        yield c
    finally:
        c.close()
        cluster.close()


def test_read_blobs_on_a_cluster_is_frame(client, demo, tmp_path):
    paths = []
    for seed in range(20):
        path = tmp_path / "fleet" / f"d{seed // 7}" / f"r{seed:02}.mknt"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(random_store(seed).prepare(1 + seed % 2))
        paths.append(str(path))
    key = bytes(range(16))
    df = ox_mkn.dask.read_blobs(str(tmp_path / "fleet" / "**" / "*.mknt"), names=str(demo / "names.h"), key=key,
                                files_per_partition=3)
    assert df.npartitions == 7
    assert list(df.dtypes) == list(ox_mkn.frame([]).dtypes)
    got = df.compute().reset_index(drop=True)
    want = ox_mkn.frame(sorted(paths), names=demo / "names.h", key=key)
    assert len(got) == len(want) > 50
    plain = [c for c in want.columns if c != "values"]
    pd.testing.assert_frame_equal(got[plain], want[plain])
    for a, b in zip(got["values"], want["values"]):
        if hasattr(b, "tobytes"):  # arrays and numpy scalars: the same dtype and bytes
            assert (a.dtype.str, a.tobytes()) == (b.dtype.str, b.tobytes())
        else:
            assert a == b
    assert df.groupby("format")["count"].sum().compute().sum() == want["count"].sum()


def test_find_blobs_on_a_cluster_finds_each_blob_once(client, tmp_path):
    from test_find import capture

    store = ox_mkn.Store(40_000)
    store.add(1, bytes(30_000), format="u8")
    long = store.prepare()
    paths = []
    for seed in range(2):
        path = tmp_path / f"c{seed}.bin"
        path.write_bytes(capture(seed) + long + capture(seed + 3))
        paths.append(str(path))
    found = ox_mkn.dask.find_blobs(paths, chunk=1000)
    assert found.npartitions > 20
    got = found.compute()
    want = [(p, *b) for p in paths for b in ox_mkn.find_blobs(p)]
    assert list(got.itertuples(index=False, name=None)) == want


def test_bad_files_on_a_cluster_raise_skip_or_mark(client, tmp_path, monkeypatch):
    """A damaged file reaches the client as the BadDataError it was on the
    worker, naming the file; skip leaves it out, mark gives it one row with
    the library's words.  Paths are resolved on the client: the frame is
    made in one directory and computed from another."""
    good = random_store(3).prepare()
    (tmp_path / "a.mknt").write_bytes(good)
    (tmp_path / "b.mknt").write_bytes(good[:-1] + bytes([good[-1] ^ 0x7F]))  # a checksum that fails
    monkeypatch.chdir(tmp_path)
    frames = {errors: ox_mkn.dask.read_blobs("*.mknt", errors=errors) for errors in ("raise", "skip", "mark")}
    monkeypatch.chdir("/")
    with pytest.raises(ox_mkn.BadDataError) as caught:
        frames["raise"].compute()
    bad = str(tmp_path / "b.mknt")
    assert caught.value.path == bad and bad in str(caught.value)
    assert caught.value.problem == ox_mkn.Problem.checksum
    want = ox_mkn.frame([tmp_path / "a.mknt"])
    skipped = frames["skip"].compute().reset_index(drop=True)
    assert skipped[["file", "record_offset", "count"]].equals(want[["file", "record_offset", "count"]])
    marked = frames["mark"].compute().reset_index(drop=True)
    assert list(marked.columns) == [*want.columns, "problem"]
    assert len(marked) == len(want) + 1
    (row,) = marked[marked["problem"].notna()].itertuples(index=False)
    assert row.file == bad and row.problem == ox_mkn.problem_message(tmp_path.joinpath("b.mknt").read_bytes())
    assert pd.isna(row.record_offset) and pd.isna(row.format)
    assert marked["problem"].isna().sum() == len(want)


@pytest.mark.parametrize("call, message", [
    (lambda d: ox_mkn.dask.read_blobs(str(d / "none" / "*.mknt")), "resolved to no files"),
    (lambda d: ox_mkn.dask.read_blobs([d / "missing.mknt"]), "no such file"),
    (lambda d: ox_mkn.dask.read_blobs(d / "a.mknt", names=d / "names.h"), "no such names header"),
    (lambda d: ox_mkn.dask.find_blobs([d / "missing.bin"]), "no such file"),
])
def test_missing_files_raise_when_the_graph_is_made(call, message, tmp_path):
    (tmp_path / "a.mknt").write_bytes(random_store(1).prepare())
    with pytest.raises(FileNotFoundError, match=message):
        call(tmp_path)


def test_paths_urls_and_numpy_counts(tmp_path):
    np = pytest.importorskip("numpy")
    (tmp_path / "a.mknt").write_bytes(random_store(1).prepare())
    df = ox_mkn.dask.read_blobs(f"file://{tmp_path}/a.mknt", files_per_partition=np.int64(64))
    assert df.compute()["file"].unique().tolist() == [str(tmp_path / "a.mknt")]
    through_fsspec = ox_mkn.dask.read_blobs(f"file://{tmp_path}/*.mknt", storage_options={})
    assert len(through_fsspec.compute(scheduler="sync")) == len(df.compute())
    for bad in (0, -1, True, 1.5):
        with pytest.raises(ValueError, match="files_per_partition"):
            ox_mkn.dask.read_blobs(tmp_path / "a.mknt", files_per_partition=bad)
    with pytest.raises(ValueError, match="errors is"):
        ox_mkn.dask.read_blobs(tmp_path / "a.mknt", errors="ignore")
    found = ox_mkn.dask.find_blobs([tmp_path / "a.mknt"], chunk=np.int64(100), window=np.int32(64)).compute()
    assert found["offset"].tolist() == [0]


def test_every_blob_of_a_file_on_a_cluster(client, tmp_path):
    first, second = random_store(6).prepare(), random_store(7).prepare()
    path = tmp_path / "two.bin"
    path.write_bytes(first + b"\0" * 5 + second)
    got = ox_mkn.dask.read_blobs([path]).compute()
    assert got["blob_offset"].unique().tolist() == [0, len(first) + 5]
    assert len(got) == len(ox_mkn.Blob(first)) + len(ox_mkn.Blob(second))


def test_fsspec_urls_with_storage_options(demo):
    """memory:// files (one process's file system: read with the local
    scheduler), globbed here, opened through fsspec in the tasks."""
    fsspec = pytest.importorskip("fsspec", reason="fsspec (python3-fsspec) not installed")
    fs = fsspec.filesystem("memory")
    blobs = [random_store(seed).prepare() for seed in (8, 9)]
    for i, data in enumerate(blobs):
        fs.pipe(f"/oxmkn/r{i}.mknt", data)
    fs.pipe("/oxmkn/names.h", (demo / "names.h").read_bytes())
    df = ox_mkn.dask.read_blobs("memory://oxmkn/*.mknt", names="memory://oxmkn/names.h", storage_options={},
                                files_per_partition=1)
    assert df.npartitions == 2
    got = df.compute(scheduler="sync").reset_index(drop=True)
    want = ox_mkn.frame([ox_mkn.Blob(d) for d in blobs], names=demo / "names.h")
    plain = ["record_offset", "section", "format", "name_id", "name", "count"]
    pd.testing.assert_frame_equal(got[plain], want[plain])
    assert sorted(set(got["file"])) == ["memory:///oxmkn/r0.mknt", "memory:///oxmkn/r1.mknt"]
    for missing in ("memory://oxmkn/none/*.mknt", "memory://oxmkn/gone.mknt"):
        with pytest.raises(FileNotFoundError):
            ox_mkn.dask.read_blobs(missing)
    fs.rm("/oxmkn", recursive=True)


def test_columns_and_filters_on_a_cluster(client, demo, tmp_path):
    paths = [demo / "demo.mknt"]
    for seed in range(6):
        paths.append(tmp_path / f"r{seed}.mknt")
        paths[-1].write_bytes(random_store(seed).prepare())
    filters = [("section", "==", 1), ("format", "in", ["s16", "char"])]
    df = ox_mkn.dask.read_blobs(paths, names=demo / "names.h", columns=["name", "format", "values"],
                                filters=filters, files_per_partition=2)
    assert list(df.columns) == ["format", "name", "values"]
    got = df.compute().reset_index(drop=True)
    want = ox_mkn.frame(paths, names=demo / "names.h", columns=["name", "format", "values"], filters=filters)
    assert len(got) == len(want) >= 3 and set(got["format"]) == {"s16", "char"}
    pd.testing.assert_frame_equal(got[["format", "name"]], want[["format", "name"]])


def test_a_key_file_read_on_the_workers(client, tmp_path):
    """The key read from its file by each task: the same values as the key
    given, and the key's bytes appear nowhere in the task graph."""
    import pickle

    key = KEYS[1]
    store = ox_mkn.Store(256)
    store.add(4, [7, 8, 9], format="u32", key=key)
    path = tmp_path / "s.mknt"
    path.write_bytes(store.prepare())
    (tmp_path / "k.key").write_text(key.hex() + "\n")
    with_file = ox_mkn.dask.read_blobs([path], key_file=tmp_path / "k.key")
    graph = pickle.dumps(dict(with_file.__dask_graph__()))
    assert key not in graph and key.hex().encode() not in graph
    got = with_file.compute()["values"].tolist()
    assert [list(v) for v in got] == [list(v) for v in ox_mkn.frame(path, key=key)["values"]] == [[7, 8, 9]]
    with pytest.raises(ValueError, match="not both"):
        ox_mkn.dask.read_blobs([path], key=key, key_file=tmp_path / "k.key")

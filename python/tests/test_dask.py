"""ox_mkn.dask on a real dask.distributed cluster of worker processes on the
loopback interface, started and stopped here: the records of many files
and the blobs of a file split into ranges, held to ox_mkn.frame and
ox_mkn.find_blobs in this process."""

import pytest

import ox_mkn
from conftest import random_store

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

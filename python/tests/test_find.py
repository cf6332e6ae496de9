"""Finding blobs in larger bytes against `mknt scan`, the C tool: the same
blobs (offset, size, byte order, records, checksum rule) from a buffer, a
file and a stream read in windows of any size; and against the library's
own description of the bytes at every offset."""

import io
import json
import random
import struct
import sys

import pytest

import ox_mkn
from conftest import random_store

OPPOSITE = ">" if sys.byteorder == "little" else "<"


def with_word_sum(blob):
    """The blob with the word-sum checksum rule: the library's word sum written as its checksum."""
    data = bytearray(blob)
    order = "=" if ox_mkn.inspect(data).byte_order == "host" else OPPOSITE
    data[20:24] = struct.pack(f"{order}I", ox_mkn.inspect(data).word_sum)
    return bytes(data)


def nested():
    """A blob whose char record holds another blob: both are found."""
    inner = random_store(7).prepare()
    store = ox_mkn.Store(len(inner) + 64)
    store.add(3, inner, format="char")
    return store.prepare()


def capture(seed):
    """Random bytes with blobs planted in them: host and opposite order,
    both checksum rules, nested, damaged copies, and stray magic words."""
    rng = random.Random(seed)
    magics = [struct.pack("=I", ox_mkn.MAGIC), struct.pack(f"{OPPOSITE}I", ox_mkn.MAGIC)]
    parts = []
    for i in range(10):
        blob = random_store(seed * 100 + i).prepare()
        kind = rng.choice(["host", "opposite", "word_sum", "opposite_word_sum", "nested", "damaged", "cut"])
        if "opposite" in kind:
            blob = bytes(ox_mkn.swap_byte_order(blob))
        if "word_sum" in kind:
            blob = with_word_sum(blob)
        if kind == "nested":
            blob = nested()
        if kind == "damaged":
            blob = bytearray(blob)
            blob[rng.randrange(len(blob))] ^= 1 << rng.randrange(8)
            blob = bytes(blob)
        if kind == "cut":
            blob = blob[: rng.randrange(len(blob))]
        noise = bytearray(rng.randbytes(rng.randrange(0, 40)))
        for _ in range(rng.randrange(3)):
            at = rng.randrange(len(noise) + 1)
            noise[at:at] = rng.choice(magics)
        parts += [bytes(noise), blob]
    # A blob overlapping the next: its copy begins inside it.
    first = random_store(seed + 5).prepare()
    parts.append(first[:30] + first)
    return b"".join(parts)


def scanned(mknt, path, status=0):
    """`mknt scan --json` of one file as FoundBlob tuples (status 1: none found)."""
    out = mknt("scan", "--json", path, status=status)
    (report,) = json.loads(out)
    rows = []
    for b in report["blobs"]:
        # The rule by the library's own name, as the package names it.
        rows.append(
            ox_mkn.FoundBlob(b["offset"], b["size"], b["byte_order"], b["records"], b["checksum"])
        )
    return rows


@pytest.mark.parametrize("seed", range(4))
def test_find_blobs_matches_mknt_scan(seed, mknt, tmp_path):
    data = capture(seed)
    path = tmp_path / "capture.bin"
    path.write_bytes(data)
    expected = scanned(mknt, path)
    assert len(expected) >= 3
    assert {b.byte_order for b in expected} <= {"host", "opposite"}
    assert ox_mkn.find_blobs(path) == expected
    assert ox_mkn.find_blobs(str(path)) == expected
    assert ox_mkn.find_blobs(data) == expected
    assert ox_mkn.find_blobs(bytearray(data)) == expected
    assert ox_mkn.find_blobs(memoryview(b"x" + data)[1:]) == expected
    # Windows of every size, from a buffer and from a stream: no blob is
    # lost or found twice at a window's edge.
    for window in (1, 7, 24, 100, 1000):
        assert ox_mkn.find_blobs(data, window=window) == expected, window
        assert ox_mkn.find_blobs(io.BytesIO(data), window=window) == expected, window
    with open(path, "rb") as f:
        assert ox_mkn.find_blobs(f, window=64) == expected


def test_find_blobs_is_the_plain_scan_of_inspect():
    """A blob is found at an offset exactly when the library calls the bytes
    from there a valid blob, with what it tells of it."""
    data = capture(11)
    plain = []
    for offset in range(len(data)):
        found = ox_mkn.inspect(data[offset:])
        if found.valid:
            plain.append(ox_mkn.FoundBlob(offset, found.size, found.byte_order, found.record_count, found.checksum_rule))
    assert ox_mkn.find_blobs(data) == plain
    assert {b.checksum_rule for b in plain} >= {"byte_sum", "word_sum"}


def test_a_long_blob_across_many_windows(mknt, tmp_path):
    store = ox_mkn.Store(300_000)
    store.add(1, bytes(random.Random(3).randbytes(250_000)), format="u8")
    store.add(2, [1.5, -2.0], format="f64")
    blob = store.prepare()
    data = bytes(1000) + blob + bytes(ox_mkn.swap_byte_order(blob)) + bytes(3)
    path = tmp_path / "long.bin"
    path.write_bytes(data)
    expected = scanned(mknt, path)
    assert [(b.offset, b.byte_order) for b in expected] == [(1000, "host"), (1000 + len(blob), "opposite")]
    for window in (4096, 65536):
        assert ox_mkn.find_blobs(io.BytesIO(data), window=window) == expected
        assert ox_mkn.find_blobs(data, window=window) == expected


def test_a_claim_past_the_stream_costs_no_memory():
    """A candidate whose size word claims 4 GiB in a stream of a few bytes:
    the window grows only with the bytes that come."""
    import tracemalloc

    data = bytes(40) + struct.pack("=6I", ox_mkn.MAGIC, 0xFFFFFFF0, 0, 0, 0, 0) + bytes(200)
    tracemalloc.start()
    try:
        assert ox_mkn.find_blobs(io.BytesIO(data), window=64) == []
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 1 << 20


def test_a_claim_past_a_files_end_costs_no_memory(tmp_path):
    """A false candidate at the start of a 64 MiB file, claiming 3 GiB with
    a first record claiming 2 GiB: the file's size refutes it, so the search
    holds one window, not the file; in a range of the file too."""
    import tracemalloc

    from ox_mkn._describe import find_blobs_in_range

    path = tmp_path / "false.bin"
    with open(path, "wb") as f:
        f.write(struct.pack("=6I", ox_mkn.MAGIC, 3 << 30, 0, 0, 0, 0) + struct.pack("=I", 1 << 31))
        f.truncate(64 << 20)
    for search in (lambda: ox_mkn.find_blobs(path), lambda: find_blobs_in_range(path, 0, 1 << 20)):
        tracemalloc.start()
        try:
            assert search() == []
            peak = tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()
        assert peak < 16 << 20


def test_nothing_to_find(mknt, tmp_path):
    path = tmp_path / "empty.bin"
    path.write_bytes(b"")
    assert ox_mkn.find_blobs(path) == ox_mkn.find_blobs(b"") == scanned(mknt, path, status=1) == []
    with pytest.raises(TypeError, match="buffer, a path or a binary stream"):
        ox_mkn.find_blobs(42)
    with pytest.raises(ValueError, match="window"):
        ox_mkn.find_blobs(b"", window=0)


def test_ranges_of_a_file_report_each_blob_once(tmp_path):
    """A file split into ranges (as ox_mkn.dask.find_blobs splits it): the
    ranges together report what a search of the whole file does, with blobs
    across boundaries and blobs longer than a range found once, at any range
    and window size."""
    from ox_mkn._describe import find_blobs_in_range

    store = ox_mkn.Store(20_000)
    store.add(1, bytes(random.Random(4).randbytes(15_000)), format="u8")
    long = store.prepare()
    for seed in range(2):
        data = capture(seed) + long + capture(seed + 10)[:500] + bytes(ox_mkn.swap_byte_order(long))
        path = tmp_path / f"c{seed}.bin"
        path.write_bytes(data)
        whole = ox_mkn.find_blobs(path)
        assert len(whole) >= 5
        for chunk in (97, 1000, len(data) // 3, len(data)):
            for window in (64, None):
                found = []
                for start in range(0, len(data), chunk):
                    part = find_blobs_in_range(path, start, min(start + chunk, len(data)), window=window)
                    assert all(start <= b.offset < start + chunk for b in part)
                    found += part
                assert found == whole, (seed, chunk, window)


def test_windows_and_streams_the_finder_takes_or_refuses(tmp_path):
    np = pytest.importorskip("numpy")
    data = bytes(100) + random_store(2).prepare() + bytes(50)
    want = ox_mkn.find_blobs(data)
    assert ox_mkn.find_blobs(data, window=np.int64(40)) == want
    assert ox_mkn.find_blobs(io.BytesIO(data), window=np.uint16(64)) == want
    for bad in (0, -3, True, 2.5, "64"):
        with pytest.raises(ox_mkn.BadValueError, match="window is a positive number of bytes"):
            ox_mkn.find_blobs(data, window=bad)

    class NotReady:
        """A non-blocking stream with no bytes ready: read() gives None."""

        def read(self, n):
            return None

    with pytest.raises(ox_mkn.BadValueError, match="no bytes ready"):
        ox_mkn.find_blobs(NotReady())

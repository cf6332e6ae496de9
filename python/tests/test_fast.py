"""The fast paths of reading held to the plain ones: Blob.arrays() against
each record's own values(), the name index against a scan of the records,
and the opposite-order copy against its memory bound."""

import random
import tracemalloc

import pytest

import ox_mkn
from conftest import FORMATS, KEYS, random_store, random_values


def plain_find(blob, name, fmt=None):
    """The first record of that name (and format), by a scan of every record."""
    for r in blob.records:
        if (r.name == name if isinstance(name, str) else r.name_id == name) and (
            fmt is None or int(r.format) == int(fmt)
        ):
            return r
    return None


def row_bytes(values):
    """A row's bytes, so that NaNs and -0.0 compare exactly."""
    return bytes(memoryview(values).cast("B")) if not isinstance(values, bytes) else values


def shaped_store(kind, rng):
    """Stores whose groups take each of arrays()'s ways: even spacing (one
    strided copy), uneven spacing at one alignment (an element gather), and
    uneven spacing at different alignments (a byte gather)."""
    store = ox_mkn.Store(60000, 0)
    for i in range(300):
        store.add(i, random_values(rng, ox_mkn.Format.f32, 16), format="f32")
        if kind == "even":
            continue
        # A filler record between two of the group: its length keeps the
        # group's alignment ("aligned") or shifts it ("unaligned").
        n = rng.choice([4, 8, 12]) if kind == "aligned" else rng.randrange(1, 9)
        store.add(1000 + i, bytes(rng.randrange(256) for _ in range(n)), format="u8")
    return store


def stores():
    rng = random.Random(7)
    out = [(f"random{seed}", random_store(seed)) for seed in range(10)]
    out += [(kind, shaped_store(kind, rng)) for kind in ("even", "aligned", "unaligned")]
    return out


@pytest.mark.parametrize("as_float", [False, True])
def test_arrays_hold_every_plain_record_as_its_values(as_float):
    for label, store in stores():
        for section in (1, 2):
            blob = ox_mkn.Blob(store.prepare(section), key=KEYS[0])
            records = blob.records
            groups = blob.arrays(as_float=as_float)
            seen = []
            for (fmt, count), g in groups.items():
                assert (g.format, g.count) == (fmt, count)
                assert len(g.values) == len(g.index) == len(g.offset) == len(g.name_id)
                for i, offset, name_id, row in zip(list(g.index), list(g.offset), list(g.name_id), g.values):
                    r = records[i]
                    assert (r.offset, r.name_id, r.format, r.count) == (offset, name_id, fmt, count), label
                    assert len(row) == count
                    if not as_float:
                        assert row_bytes(row) == r.stored[: len(row_bytes(row))], label
                    elif fmt == ox_mkn.Format.char:
                        assert list(row) == [float(b) for b in r.stored], label
                    else:
                        assert row_bytes(row) == row_bytes(r.values(as_float=True)), label
                    seen.append(i)
            # Every plain record once, in blob order within its group.
            assert sorted(seen) == [i for i, r in enumerate(records) if not r.scrambled], label
            firsts = [min(g.index) for g in groups.values() if len(g.index)]
            assert firsts == sorted(firsts)


def test_the_name_index_finds_what_a_scan_finds(demo):
    blobs = [ox_mkn.Blob(store.prepare()) for _, store in stores()]
    blobs.append(ox_mkn.Blob.open(demo / "demo.mknt", names=demo / "names.h"))
    for blob in blobs:
        ids = {r.name_id for r in blob} | {0, 65535, 4242}
        names = {r.name for r in blob if r.name} | {"NO_SUCH_NAME"}
        for name in sorted(ids) + sorted(names):
            assert blob.find(name) is plain_find(blob, name) or blob.find(name) == plain_find(blob, name)
            for fmt in FORMATS[:6] + [ox_mkn.Format.f32, ox_mkn.Format.char]:
                want = plain_find(blob, name, fmt)
                got = blob.find(name, fmt)
                assert (got is None and want is None) or (got.offset == want.offset)
        first = blob.find(sorted(ids)[0])
        assert first is None or first is blob.find(first.name_id)  # one Record per record


def test_an_opposite_order_blob_in_a_large_buffer_copies_only_the_blob():
    store = ox_mkn.Store(64, 0)
    store.add(5, [1, 2, 3], format="s32")
    swapped = ox_mkn.swap_byte_order(store.prepare())
    big = bytearray(32 << 20)
    big[: len(swapped)] = swapped
    tracemalloc.start()
    try:
        blob = ox_mkn.Blob(big)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert blob.byte_order == "opposite" and list(blob.values(5)) == [1, 2, 3]
    assert peak < 1 << 20, f"{peak} bytes allocated to read a {blob.size}-byte blob"
    blob.close()
    big.extend(b"x")  # the buffer is let go with the blob

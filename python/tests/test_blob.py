"""Reading blobs against mknt, the C reader: the same records, names, values
and JSON document, from every kind of buffer, without writing to it."""

import hashlib
import json
import mmap
import struct
import sys

import pytest

import ox_mkn

np = pytest.importorskip("numpy") if ox_mkn.has_numpy() else None


def listing(blob):
    """A Blob's records in the shape of a file's "records" in `mknt list --json`."""
    rows = []
    for r in blob:
        row = {"offset": r.offset, "size": r.size, "format": r.format.name if isinstance(r.format, ox_mkn.Format) else int(r.format),
               "key_id": r.key_id, "name_id": r.name_id}
        if r.name is not None:
            row["name"] = r.name
        row["elements"] = r.count
        rows.append(row)
    return rows


@pytest.mark.parametrize("with_names", [False, True])
@pytest.mark.parametrize("with_key", [False, True])
def test_demo_matches_mknt(demo, mknt, mknt_json, with_names, with_key):
    names = demo / "names.h" if with_names else None
    key = ox_mkn.read_key_file(demo / "demo.key") if with_key else None
    args = [demo / "demo.mknt"] + (["--names", names] if names else [])
    with ox_mkn.Blob.open(demo / "demo.mknt", names=names, key=key) as blob:
        assert listing(blob) == json.loads(mknt("list", *args, "--json"))[0]["records"]
        key_args = ["--key-file", demo / "demo.key"] if with_key else []
        assert blob.to_json(key=key) == mknt_json(*args, *key_args)
        assert [r.section for r in blob] == [1, 1, 1, 1, 2, 2]


def test_demo_values_and_sections(demo):
    key = ox_mkn.read_key_file(demo / "demo.key")
    blob = ox_mkn.Blob.open(demo / "demo.mknt", names=demo / "names.h")
    assert list(blob["DEMO_GAIN"].values()) == [1, -2, 300]
    assert list(blob["DEMO_OFFSET"].values()) == [98304, -16384]  # raw s16q16
    assert list(blob["DEMO_OFFSET"].values(as_float=True)) == [1.5, -0.25]
    assert blob["DEMO_LABEL"].values() == b"left channel"
    assert list(blob.values("DEMO_TEMPERATURES", "f32")) == [21.5, 22.0, 22.75]
    assert blob.find("DEMO_TEMPERATURES", "s16") is None
    serial = blob["DEMO_SERIAL"]
    with pytest.raises(ox_mkn.ScrambledError, match="key id 37") as no_key:
        serial.values()
    with pytest.raises(ox_mkn.ScrambledError, match="scrambled under key id 37") as other_key:
        serial.values(bytes(16))
    # The library's keyed read decides, and its codes come with the error.
    assert (no_key.value.code, no_key.value.name) == (128, "ox_mkn_needs_key")
    assert (other_key.value.code, other_key.value.name) == (256, "ox_mkn_wrong_key")
    assert list(serial.values(key)) == [20240611]
    assert serial.payload(key) == blob.read_record("u32", 11, key)
    assert blob.records[3].is_filler and blob.records[3].section == 1
    blob.close()


def test_every_buffer_kind_reads_alike_and_stays_unwritten(demo, mknt_json, tmp_path):
    data = (demo / "demo.mknt").read_bytes()
    digest = hashlib.sha256(data).digest()
    expected = ox_mkn.Blob(data).to_json()
    sources = [data, bytearray(data), memoryview(data), memoryview(b"xx" + data)[2:]]
    if np is not None:
        sources.append(np.frombuffer(data, dtype=np.uint8))
    for source in sources:
        assert ox_mkn.Blob(source).to_json() == expected
    with open(demo / "demo.mknt", "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
        blob = ox_mkn.Blob(m)
        assert blob.to_json() == expected
        with pytest.raises(BufferError):  # the blob holds the mapping still
            m.close()
        blob.close()
    # The opposite byte order: converted in a private copy, read the same.
    swapped = bytes(ox_mkn.swap_byte_order(data))
    assert swapped != data and hashlib.sha256(data).digest() == digest
    blob = ox_mkn.Blob(swapped)
    assert blob.byte_order == "opposite" and blob.to_bytes() == data
    (tmp_path / "s.mknt").write_bytes(swapped)
    assert blob.to_json() == mknt_json(tmp_path / "s.mknt")
    with pytest.raises(TypeError, match="writable"):
        ox_mkn.change_byte_order(data)  # bytes are never written
    assert hashlib.sha256(data).digest() == digest


def test_change_byte_order_in_place_matches_mknt_swap(demo, mknt, tmp_path):
    path = tmp_path / "b.mknt"
    path.write_bytes((demo / "demo.mknt").read_bytes())
    with open(path, "r+b") as f, mmap.mmap(f.fileno(), 0) as m:
        ox_mkn.change_byte_order(m)
    assert path.read_bytes() == mknt("swap", demo / "demo.mknt", "-o", "-")
    buf = bytearray(path.read_bytes())
    ox_mkn.change_byte_order(buf)
    assert bytes(buf) == (demo / "demo.mknt").read_bytes()


@pytest.mark.numpy
def test_numpy_values_are_views_into_the_blob(demo):
    data = bytearray((demo / "demo.mknt").read_bytes())
    blob = ox_mkn.Blob(data)
    whole = np.frombuffer(data, dtype=np.uint8)
    gain = blob.find(1).values()
    assert gain.dtype == np.int16 and np.shares_memory(gain, whole)
    temps = blob.find(10).values()
    assert temps.dtype == np.float32 and np.shares_memory(temps, whole)
    data[24 + 8 : 24 + 10] = (7).to_bytes(2, sys.byteorder)  # the view follows the buffer
    assert gain[0] == 7
    # Descrambled values are a copy; the stored bytes stay as they are.
    key = ox_mkn.read_key_file(demo / "demo.key")
    serial = blob.find(11).values(key)
    assert serial.dtype == np.uint32 and not np.shares_memory(serial, whole)
    ro = ox_mkn.Blob(bytes(data), verify_checksum=False).find(1).values()
    assert not ro.flags.writeable


@pytest.mark.numpy
def test_mmap_values_outlive_close_safely(demo):
    blob = ox_mkn.Blob.open(demo / "demo.mknt", copy=False)
    temps = blob.find(10).values()
    blob.close()  # the view keeps the mapping alive
    assert temps.tolist() == [21.5, 22.0, 22.75]
    with pytest.raises(ValueError, match="closed"):
        blob.find(10).values()


def test_values_without_numpy_are_typed_arrays(demo, monkeypatch):
    import array

    from ox_mkn import _blob, _gather, _record

    for module in (_blob, _gather, _record):  # the blob, its records and the gather of their values
        monkeypatch.setattr(module, "np", None)
    blob = ox_mkn.Blob.open(demo / "demo.mknt")
    gain = blob.find(1).values()
    assert isinstance(gain, array.array) and gain.typecode == "h" and gain.tolist() == [1, -2, 300]
    assert blob.find(2).values(as_float=True).tolist() == [1.5, -0.25]
    assert blob.find(3).values() == b"left channel"
    blob.close()


# --- a blob of the other byte order --------------------------------------------

OPPOSITE = ">" if sys.byteorder == "little" else "<"
PEER_KEY, OTHER_KEY = bytes.fromhex("00112233445566778899aabbccddeeff"), bytes(range(16))
# (format, name id, struct code, values, key): every element width scrambled
# under one key, a plain record, and one under another key.
PEER_RECORDS = [
    (ox_mkn.Format.u8, 1, "B", [1, 2, 250], PEER_KEY),
    (ox_mkn.Format.s16, 2, "h", [1, -2, 300], PEER_KEY),
    (ox_mkn.Format.u32, 3, "I", [20240611, 0xDEADBEEF], PEER_KEY),
    (ox_mkn.Format.f64, 4, "d", [0.5, -1e300], PEER_KEY),
    (ox_mkn.Format.s64, 5, "q", [-3, 1 << 40], PEER_KEY),
    (ox_mkn.Format.u16, 6, "H", [7, 65535], None),
    (ox_mkn.Format.s32, 7, "i", [-70000], OTHER_KEY),
]


def keystream(key, n):
    """What the library's scrambling lays over n bytes: n zeros scrambled."""
    store = ox_mkn.Store(n + 8, 0)
    store.add(1, bytes(n), format="u8", key=key)
    return store.blob(1).find(1).stored


def peer_blob(word_sum):
    """PEER_RECORDS as a producer of the other byte order writes them, field
    by field in its order, the keystream over its bytes; its checksum is the
    byte sum of the records or the word sum of the blob in that order."""
    body = b""
    for fmt, name, code, values, key in PEER_RECORDS:
        payload = struct.pack(f"{OPPOSITE}{len(values)}{code}", *values)
        if key is not None:
            payload = bytes(a ^ b for a, b in zip(payload, keystream(key, len(payload))))
        body += struct.pack(f"{OPPOSITE}IBBH", 8 + len(payload), fmt, ox_mkn.key_id(key), name) + payload
    size = 24 + len(body)
    words = [ox_mkn.MAGIC, size, 0x13091302, 0x14012702, 0, 0]
    data = struct.pack(f"{OPPOSITE}6I", *words) + body
    if word_sum:
        padded = data + bytes(-len(data) % 4)
        checksum = sum(struct.unpack(f"{OPPOSITE}{len(padded) // 4}I", padded)) & 0xFFFFFFFF
    else:
        checksum = sum(body) & 0xFFFFFFFF
    return data[:20] + struct.pack(f"{OPPOSITE}I", checksum) + data[24:]


@pytest.mark.parametrize("word_sum", [False, True])
def test_a_blob_of_the_other_byte_order(word_sum, mknt, mknt_json, tmp_path):
    data = peer_blob(word_sum)
    path = tmp_path / "peer.mknt"
    path.write_bytes(data)
    key_files = {PEER_KEY: tmp_path / "peer.key", OTHER_KEY: tmp_path / "other.key"}
    for key, key_file in key_files.items():
        key_file.write_bytes(key)
    rule = "word-sum" if word_sum else "byte-sum"
    assert mknt("check", path).decode().startswith(f"{path}: valid: opposite byte order, {len(data)} bytes, 7 records, {rule}")
    for opened_with in (None, PEER_KEY, OTHER_KEY):
        blob = ox_mkn.Blob(data, key=opened_with)  # the checksum is verified
        assert blob.byte_order == "opposite" and len(blob) == len(PEER_RECORDS)
        for (fmt, name, _, values, key), r in zip(PEER_RECORDS, blob):
            assert (r.format, r.name_id, r.key_id) == (fmt, name, ox_mkn.key_id(key))
            assert list(r.values(key)) == values, (opened_with, name)
            assert struct.unpack(f"={len(values)}{_}", blob.read_record(fmt, name, key)) == tuple(values)
        # The document mknt json writes, with the key opened with or another.
        key_args = ["--key-file", key_files[opened_with]] if opened_with else []
        assert blob.to_json(key=opened_with) == mknt_json(path, *key_args)
        assert blob.to_json(key=PEER_KEY) == mknt_json(path, "--key-file", key_files[PEER_KEY])
    with pytest.raises(ox_mkn.ScrambledError):
        ox_mkn.Blob(data).find(3).values()
    # Converted with the key, the blob reads here as the peer wrote it.
    here = ox_mkn.swap_byte_order(data, key=PEER_KEY)
    for (_, name, _, values, key), r in zip(PEER_RECORDS, ox_mkn.Blob(here, verify_checksum=not word_sum)):
        if key != OTHER_KEY:
            assert list(r.values(key)) == values

"""Random blobs from the library's own builder, read through Python and
through C (mknt, ox_mkn_get_record), and random damage to them: every input
either reads or raises the library's error, and never crashes."""

import ctypes
import json
import random

import pytest

import ox_mkn
from ox_mkn import _abi, _lib
from conftest import KEYS, random_store

SEEDS = range(12)


def get_record(data, fmt, name_id, key, length):
    """ox_mkn_get_record called directly: the payload C gives for a query."""
    lib = _lib.lib()
    buf = ctypes.create_string_buffer(data, len(data))
    desc = _abi.Buffer(ctypes.cast(buf, ctypes.c_void_p), len(data))
    query = _abi.RecordHeader(length, int(fmt), 0, name_id)
    out = ctypes.create_string_buffer(max(length, 1))
    code = lib.ox_mkn_get_record(ctypes.byref(desc), key, ctypes.byref(query), out)
    return code, out.raw[:length]


@pytest.mark.parametrize("seed", SEEDS)
def test_random_blobs_read_alike_in_python_and_c(seed, mknt, mknt_json, tmp_path):
    store = random_store(seed)
    for section in (1, 2):
        data = store.prepare(section)
        path = tmp_path / f"r{section}.mknt"
        path.write_bytes(data)
        (tmp_path / "k").write_bytes(KEYS[seed % 2])
        blob = ox_mkn.Blob(data, key=KEYS[seed % 2])
        assert blob.to_json(key=blob.key) == mknt_json(path, "--key-file", tmp_path / "k")
        listed = json.loads(mknt("list", path, "--json"))[0]["records"]
        assert [(r.offset, r.size, r.key_id, r.name_id, r.count) for r in blob] == [
            (e["offset"], e["size"], e["key_id"], e["name_id"], e["elements"]) for e in listed
        ]
        store_blob = store.blob(section)
        assert [r.section for r in store_blob] == [r.section for r in blob]  # mknt's split is the store's
        seen = set()
        for r in blob:
            if (int(r.format), r.name_id) in seen:
                continue  # get_record finds the first of a pair
            seen.add((int(r.format), r.name_id))
            key = KEYS[seed % 2] if r.scrambled else None
            if r.scrambled and ox_mkn.key_id(key) != r.key_id:
                continue
            expected = b""
            if r.payload_size:  # (a length of 0 is a length query)
                code, expected = get_record(data, r.format, r.name_id, key, r.payload_size)
                assert code == ox_mkn.OK
            assert r.payload() == expected
            assert blob.read_record(r.format, r.name_id, key) == r.payload()
            if ox_mkn.has_numpy() and r.format not in (ox_mkn.Format.char,):
                import numpy as np

                code_char = ox_mkn._formats.element(r.format)[0]
                n = r.count
                oracle = np.frombuffer(expected[: n * np.dtype(code_char).itemsize], dtype=code_char)
                assert np.array_equal(r.values(), oracle, equal_nan=True)
        # Python's store reads back what the C store wrote.
        assert ox_mkn.Store.from_blob(blob).prepare(1) == data


@pytest.mark.parametrize("seed", SEEDS)
def test_damaged_blobs_raise_or_read(seed):
    rng = random.Random(1000 + seed)
    data = random_store(seed).prepare()
    for _ in range(200):
        damaged = bytearray(data)
        for _ in range(rng.randrange(1, 6)):
            damaged[rng.randrange(len(damaged))] = rng.randrange(256)
        if rng.random() < 0.3:
            damaged = damaged[: rng.randrange(len(damaged) + 1)]
        try:
            blob = ox_mkn.Blob(bytes(damaged), verify_checksum=rng.random() < 0.5, key=KEYS[0])
        except ox_mkn.BadDataError as error:
            assert error.name == "ox_mkn_bad_data"
            continue
        for r in blob:
            try:
                r.values()
            except ox_mkn.ScrambledError:
                pass
        try:
            blob.to_json()
        except ValueError as error:
            assert "sections" in str(error)
        ox_mkn.Store.from_blob(blob).prepare()
        try:
            ox_mkn.change_byte_order(damaged)
        except ox_mkn.Error as error:
            assert error.name in ("ox_mkn_bad_data", "ox_mkn_bad_argument")


@pytest.mark.parametrize("seed", SEEDS)
def test_keyed_byte_order_gives_a_peer_the_values(seed):
    """After swap_byte_order(key=K) a peer of the other byte order that
    descrambles a record under K reads its values element-reversed, that is
    right in its order; records under other keys are counted and converted as
    without a key; with K again the bytes come back.  The keystream of a
    record is what lies between its stored and its plain payload here."""
    data = random_store(seed).prepare()
    records = list(ox_mkn.Blob(data, verify_checksum=False))
    plain_swap = ox_mkn.swap_byte_order(data)
    for key in [None, *KEYS]:
        own = ox_mkn.key_id(key)
        swapped = bytearray(data)
        others = ox_mkn.change_byte_order(swapped, key=key)
        assert others == sum(1 for r in records if r.key_id not in (0, own))
        for r in records:
            start, end = r.offset + 8, r.offset + r.size
            if r.key_id == 0 or r.key_id != own:
                assert swapped[start:end] == plain_swap[start:end]
                continue
            stream = bytes(a ^ b for a, b in zip(r.stored, r.payload(key)))
            peer_reads = bytes(a ^ b for a, b in zip(swapped[start:end], stream))
            width = ox_mkn.element_size(r.format)
            plain = r.payload(key)
            whole = len(plain) - len(plain) % width
            want = b"".join(plain[i : i + width][::-1] for i in range(0, whole, width)) + plain[whole:]
            assert peer_reads == want, (r.format, r.name_id)
        # Read back here: converted with the blob's key, checksum recomputed.
        back = ox_mkn.Blob(bytes(swapped), key=key)
        assert back.byte_order == "opposite" and back.to_bytes() == data
        assert ox_mkn.swap_byte_order(swapped, key=key) == data

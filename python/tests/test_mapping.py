"""A blob as a mapping of names to records, names= as a path, formats
without a name of their own, numpy integers, the room a refused record
lacked, the keyless JSON form, and pickling."""

import pickle
import struct

import pytest

import ox_mkn
from conftest import KEYS, random_store

HEADER = "typedef enum { GAIN = 7, LEVELS = 8, UNUSED = 99, } ox_mkn_dnid;"


@pytest.fixture
def named(tmp_path):
    """A blob of GAIN (7), LEVELS (8, twice: s16 and f32), an unnamed id 3 of
    format 20, and a filler (name id 0) before section 2; names from a file."""
    store = ox_mkn.Store(200, 64)
    store.add(7, [1, 2, 3], format="s16")
    store.add(8, [4], format="s16")
    store.add(8, [0.5], format="f32")
    store.add(3, b"\x01\x02\x03", format=20)
    store.add(300, [9], format="u8", section=2)
    header = tmp_path / "names.h"
    header.write_text(HEADER)
    return ox_mkn.Blob(store.prepare(), names=header), header


def test_in_keys_get_items_agree_with_getitem(named):
    blob, _ = named
    assert blob.keys() == ["GAIN", "LEVELS", 3, 0, 300]  # names where the table has one, first records in order
    probes = ["GAIN", "LEVELS", "UNUSED", "nothing", 7, 8, 3, 0, 300, 99, 65535, -1, 2**40, 7.0, None, True,
              ("GAIN", 1), b"GAIN"]
    if ox_mkn.has_numpy():
        import numpy as np

        probes += [np.int64(7), np.uint16(8), np.int8(3), np.int64(-1)]
    for key in probes:
        try:
            found = blob[key]
        except KeyError:
            found = None
        assert (key in blob) == (found is not None), key
        assert blob.get(key) is found or blob.get(key) == found, key
        assert blob.get(key, "default") == (found if found is not None else "default")
    assert blob[7] == blob["GAIN"] and blob[8].format == ox_mkn.Format.s16  # the first of that name
    assert [(k, r.name_id) for k, r in blob.items()] == [("GAIN", 7), ("LEVELS", 8), (3, 3), (0, 0), (300, 300)]
    # Positions by record_at, names and ids by []: blob[0] is name id 0, the filler.
    assert [blob.record_at(i).offset for i in range(len(blob))] == [r.offset for r in blob]
    assert blob.record_at(-1).name_id == 300 and blob[0].is_filler
    with pytest.raises(IndexError):
        blob.record_at(len(blob))


def test_by_name_is_a_mapping_and_truth_values_are_no_ids(named):
    """blob.by_name is a collections.abc.Mapping whose every method agrees
    with the blob's lookups; True is never name id 1, numpy's or Python's;
    a table assigned after a lookup is the one used."""
    import collections.abc

    blob, _ = named
    blob.by_name  # noqa: B018 - a first lookup builds the index
    assert "GAIN" in blob
    view = blob.by_name
    assert isinstance(view, collections.abc.Mapping)
    assert list(view) == blob.keys() and len(view) == len(blob.keys()) == 5 and len(blob) == 6
    assert dict(view) == dict(blob.items()) and view == dict(blob.items())
    assert view.get("GAIN") is blob["GAIN"] and view.get("nothing") is None and 7 in view
    with pytest.raises(KeyError):
        view["nothing"]
    store = ox_mkn.Store(64)
    store.add(1, [5], format="u8")
    one = store.blob()
    truths = [True, False]
    if ox_mkn.has_numpy():
        import numpy as np

        truths += [np.bool_(True), np.bool_(False)]
    for t in truths:
        assert t not in one and one.get(t) is None and t not in one.by_name, t
    assert 1 in one
    blob.names = ox_mkn.NameTable.from_text("typedef enum { OTHER = 7, } ox_mkn_dnid;")
    assert "OTHER" in blob and "GAIN" not in blob and blob.keys()[0] == "OTHER"


def test_names_takes_a_path_and_text_only_through_from_text(named, tmp_path, monkeypatch):
    blob, header = named
    for given in (header, str(header), ox_mkn.NameTable.from_file(header), ox_mkn.NameTable.from_text(HEADER),
                  ox_mkn.NameTable.from_text(HEADER.encode())):
        assert ox_mkn.Blob(blob.to_bytes(), names=given)["GAIN"].name_id == 7, given
    monkeypatch.chdir(tmp_path)
    assert ox_mkn.Blob(blob.to_bytes(), names="names.h").record_at(0).name == "GAIN"  # relative to the directory
    for text in (HEADER, "missing.h"):
        with pytest.raises(FileNotFoundError, match="NameTable.from_text"):
            ox_mkn.Blob(blob.to_bytes(), names=text)
    with pytest.raises(TypeError, match="NameTable.from_text"):
        ox_mkn.Blob(blob.to_bytes(), names=HEADER.encode())


def test_every_format_has_a_name(named):
    blob, _ = named
    names = [r.format.name for r in blob]  # the README's loop
    assert names == ["s16", "s16", "f32", "20", "none", "u8"]
    other = blob[3].format
    assert other == 20 and isinstance(other, int) and isinstance(other, ox_mkn.OtherFormat)
    assert ox_mkn.Blob(blob.to_bytes()).find(3, "20") is not None
    assert pickle.loads(pickle.dumps(other)).name == "20"
    assert blob.to_json()["section1"]["records"][3]["format"] == 20  # as mknt json writes it


@pytest.mark.numpy
def test_numpy_integers_are_ints_everywhere(named):
    import numpy as np

    blob, _ = named
    assert blob.find(np.int32(8), np.uint8(14)).values()[0] == 0.5
    assert blob.read_record(np.int64(3), np.uint16(8)) == blob[8].stored
    assert blob.record_at(np.int64(1)) is blob.records[1]
    assert blob.names.find(np.int16(7)) == "GAIN" and blob.names[np.int8(0)].name == "GAIN"
    store = ox_mkn.Store(np.uint32(100), np.int64(40))
    store.add(np.int64(5), [1], format=np.uint8(2), section=np.int64(2))
    store.delete(np.uint16(5), np.int8(2), section=np.int64(2))
    assert store.section2_count == 0


def test_no_room_says_how_much_room_there_was():
    store = ox_mkn.Store(40, 16)
    store.add(1, [1, 2, 3, 4], format="u32")  # 24 of section 1's 40 bytes
    with pytest.raises(ox_mkn.NoRoomError, match="takes 28 bytes, section 1 has 16 free") as caught:
        store.add(2, [0] * 5, format="u32")
    assert (caught.value.needed, caught.value.room) == (28, 16)
    with pytest.raises(ox_mkn.NoRoomError) as caught:
        store.add(3, b"x" * 9, section=2)
    assert (caught.value.needed, caught.value.room) == (17, 16)
    # Room enough, refused for the filler: section 1 would keep 1 to 7 bytes free.
    store.add(4, b"", section=2)
    with pytest.raises(ox_mkn.NoRoomError, match="filler") as caught:
        store.add(5, b"x" * 4)
    assert (caught.value.needed, caught.value.room) == (12, 16)


def test_to_json_is_keyless_unless_a_key_is_given():
    store = ox_mkn.Store(100)
    store.add(1, [1, 2], format="u16", key=KEYS[0])
    blob = ox_mkn.Blob(store.prepare(), key=KEYS[0])
    (keyless,) = blob.to_json()["section1"]["records"]
    (keyed,) = blob.to_json(key=blob.key)["section1"]["records"]
    assert "values" not in keyless and keyed["values"] == [1, 2]
    assert ox_mkn.Blob(store.prepare()).to_json() == blob.to_json()


@pytest.mark.parametrize("seed", range(60))
def test_stores_and_blobs_pickle(seed, tmp_path):
    """A store pickles into one of the same bytes, state and capacities (or,
    holding a scrambled record, refuses with the reason); a blob pickles as
    its bytes with its names, key and order."""
    store = random_store(seed)
    store.enabled = seed % 5 != 0
    scrambled = any(r.key_id for r in store.blob())
    if scrambled:
        with pytest.raises(ox_mkn.NotPicklableError, match="scrambled record"):
            pickle.dumps(store)
    else:
        copy = pickle.loads(pickle.dumps(store))
        assert [copy.prepare(s) for s in (1, 2)] == [store.prepare(s) for s in (1, 2)]
        fields = ("section1_used", "section2_end", "section1_count", "section2_count", "section1_capacity",
                  "section2_capacity", "flags", "enabled")
        assert [getattr(copy, f) for f in fields] == [getattr(store, f) for f in fields]
    header = tmp_path / "n.h"
    header.write_text("typedef enum { ONE = 1, TWO, THREE, } ox_mkn_dnid;")
    data = store.prepare()
    key = KEYS[seed % 2]
    for source in (data, ox_mkn.swap_byte_order(data, key=key)):
        blob = ox_mkn.Blob(source, names=header, key=key)
        pickled = pickle.dumps(blob)
        # The key is a secret: it never travels in the pickle.
        assert key not in pickled
        copy = pickle.loads(pickled)
        assert copy.key is None and copy.byte_order == blob.byte_order
        # Given the key again, the receiver reads what the sender read.
        again = ox_mkn.Blob(copy._stored if copy._stored is not None else copy.to_bytes(), names=header, key=key)
        assert again.to_bytes() == blob.to_bytes()
        assert [(r.name, r.section, r.payload(key) if r.key_id == ox_mkn.key_id(key) or not r.key_id
                 else None) for r in again] == [
            (r.name, r.section, r.payload() if r.key_id == ox_mkn.key_id(key) or not r.key_id else None)
            for r in blob]


def test_a_store_with_a_header_of_its_own_does_not_pickle():
    data = bytearray(ox_mkn.Store(16).prepare())
    data[8:12] = (1).to_bytes(4, "little")  # version1: either order is no ox_mkn_init's
    store = ox_mkn.Store.from_blob(bytes(data))
    with pytest.raises(ox_mkn.NotPicklableError, match="version words"):
        pickle.dumps(store)


def test_format_names_are_the_librarys_table():
    # The enum's identifiers spell the library's names; every id parses back from its name.
    lib = ox_mkn._lib.lib()
    for fmt in ox_mkn.Format:
        assert lib.ox_mkn_format_name(int(fmt)).decode() == fmt.name
    for number in range(256):
        fmt = ox_mkn._formats.format_of(number)
        assert ox_mkn._formats.format_of(fmt.name) == number
        assert ox_mkn.element_size(fmt) == lib.ox_mkn_get_data_size(number)


def test_a_store_from_bytes_the_library_would_not_write_refuses_to_pickle():
    """A store from a blob pickles into the same bytes or not at all: a
    record of no whole number of elements would lose its tail, and two
    records of one format and name in a section would become one."""
    s16, char = int(ox_mkn.Format.s16), int(ox_mkn.Format.char)

    def blob(*records):
        body = b"".join(struct.pack("=IBBH", 8 + len(p), f, 0, n) + p for f, n, p in records)
        # In host order throughout, the magic word too (its bytes read "MKNT"
        # only on a little-endian host).
        return struct.pack("=6I", ox_mkn._abi.MAGIC, 24 + len(body), ox_mkn._abi.BLOB_VERSION1,
                           ox_mkn._abi.BLOB_VERSION2, 0, 0) + body

    odd = ox_mkn.Store.from_blob(blob((s16, 1, b"\x01\x00\x02")))
    with pytest.raises(ox_mkn.NotPicklableError, match="3 bytes of format s16"):
        pickle.dumps(odd)
    twice = ox_mkn.Store.from_blob(blob((char, 5, b"ab"), (char, 5, b"cd")))
    with pytest.raises(ox_mkn.NotPicklableError, match="two records of format char and name id 5"):
        pickle.dumps(twice)
    # What the library itself would write still pickles, into the same bytes.
    plain = ox_mkn.Store.from_blob(blob((s16, 1, b"\x01\x00\x02\x00"), (char, 5, b"ab")))
    assert pickle.loads(pickle.dumps(plain)).prepare() == plain.prepare()

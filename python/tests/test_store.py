"""Building blobs: Python's store against mknt build and the library's
readers, byte for byte."""

import array
import importlib.util
import json
import math
import pickle

import pytest

import ox_mkn
from conftest import KEYS

np = pytest.importorskip("numpy") if ox_mkn.has_numpy() else None


def demo_like_store(key=KEYS[1]):
    store = ox_mkn.Store(112, 32)
    store.add(1, array.array("h", [1, -2, 300]))
    store.add(2, [1.5, -0.25], format="s16q16", as_float=True)
    store.add(3, "left channel")
    store.add(10, array.array("f", [21.5, 22.0, 22.75]), section=2)
    store.add(11, [20240611], format=ox_mkn.Format.u32, section=2, key=key)
    return store


def test_python_store_builds_the_demo_blob_byte_for_byte(demo):
    key = ox_mkn.read_key_file(demo / "demo.key")
    assert demo_like_store(key).prepare() == (demo / "demo.mknt").read_bytes()


def test_json_round_trips_with_mknt(mknt, mknt_json, tmp_path):
    data = demo_like_store().prepare()
    (tmp_path / "p.mknt").write_bytes(data)
    document = ox_mkn.Blob(data).to_json()
    assert document == mknt_json(tmp_path / "p.mknt")
    # mknt build turns Python's document back into Python's bytes, also without the key.
    assert mknt("build", "-", "-o", "-", stdin=json.dumps(document).encode()) == data
    # And a blob mknt builds from a hand-written document reads back in Python.
    hand = {
        "mknt_json": 1,
        "section1": {"records": [
            {"format": "u8q8", "name_id": 5, "values": [0.5, 255.99609375]},
            {"format": "s64", "name_id": 6, "values": [-(2**63), 2**63 - 1]},
            {"format": 12, "name_id": 7, "values": [1, 2, 255]},
        ]},
        "section2": {"capacity": 40, "records": [{"format": "f64", "name_id": 8, "values": [-0.0, 1e300]}]},
    }
    built = mknt("build", "-", "-o", "-", stdin=json.dumps(hand).encode())
    blob = ox_mkn.Blob(built)
    assert list(blob.find(5).values(as_float=True)) == [0.5, 255.99609375]
    assert list(blob.find(6).values()) == [-(2**63), 2**63 - 1]
    assert blob.find(7).format == 12 and list(blob.find(7).values()) == [1, 2, 255]
    assert list(blob.find(8).values()) == [-0.0, 1e300]
    store = ox_mkn.Store(47, 40)  # section 1 exactly full: no filler
    store.add(5, [0.5, 255.99609375], format="u8q8", as_float=True)
    store.add(6, [-(2**63), 2**63 - 1], format="s64")
    store.add(7, b"\x01\x02\xff", format=12)
    store.add(8, [-0.0, 1e300], format="f64", section=2)
    assert store.prepare() == built


def test_a_users_record_of_format_none_and_name_0_is_not_the_filler():
    """The store knows which record is its filler; the bytes alone would
    take the user's record at the end of section 1 for it."""
    store = ox_mkn.Store(64, 64)
    store.add(1, [1, 2, 3], format="u8")
    store.add(0, bytes(4), format="none")  # the lookalike, last in section 1
    store.add(2, [5], format="u16", section=2)
    data, described = store.prepare_described()
    want = [(1, 1, False), (0, 1, False), (0, 1, True), (2, 2, False)]
    for blob in (store.blob(), pickle.loads(pickle.dumps(store.blob()))):
        assert [(r.name_id, r.section, r.is_filler) for r in blob] == want
        assert [r.offset for r in blob if r.is_filler] == [described.filler_offset] == [47]
    # A store rebuilt from it (a pickle goes through the records) keeps the
    # user's record and no second filler.
    assert pickle.loads(pickle.dumps(store)).prepare() == data
    assert [r.is_filler for r in ox_mkn.Blob(data)] == [False, True, False, False]  # the layout's reading
    if np is not None and importlib.util.find_spec("pandas") is not None:
        assert ox_mkn.Blob(data).frame().section.tolist() == [1, 1, 2, 2]
        assert store.blob().frame().section.tolist() == [1, 1, 1, 2]


def test_replace_delete_reset_merge_and_from_blob():
    store = ox_mkn.Store(64, 64)
    store.add(1, [1, 2], format="u16")
    store.add(1, [3, 4], format="u16")  # same size: replaced in place
    store.add(2, [5], format="u16", section=2)
    blob = store.blob()
    assert [(r.name_id, r.section) for r in blob] == [(1, 1), (0, 1), (2, 2)]
    assert list(blob.find(1).values()) == [3, 4]
    store.delete(1, "u16")
    with pytest.raises(ox_mkn.BadArgumentError) as caught:
        store.delete(1, "u16")
    assert caught.value.name == "ox_mkn_bad_argument" and caught.value.code == 32

    other = ox_mkn.Store(64, 64)
    other.add(9, "x")
    other.add(10, [7, 8], format="s8", section=2)
    store.merge(other)
    assert [(r.name_id, r.section) for r in store.blob() if not r.is_filler] == [(9, 1), (2, 2), (10, 2)]
    with pytest.raises(ox_mkn.BadArgumentError):
        store.merge(store)

    back = ox_mkn.Store.from_blob(store.blob())
    assert back.section2_capacity == 0 and back.prepare(section=1) == store.prepare()
    store.reset()
    assert store.prepare() == ox_mkn.Store(64, 64).prepare()
    store.enabled = False
    store.add(3, "ignored")  # a disabled store ignores additions
    assert store.section1_count == 0 and not store.enabled


def test_no_room_and_bad_arguments():
    store = ox_mkn.Store(16, 0)
    with pytest.raises(ox_mkn.NoRoomError) as caught:
        store.add(1, b"123456789")
    assert caught.value.name == "ox_mkn_no_room" and str(caught.value).startswith("ox_mkn_no_room: ")
    with pytest.raises(ox_mkn.NoRoomError):
        store.add(1, b"x", section=2)  # capacity 0
    cases = [
        (ValueError, dict(name=0x10000, values=b"x")),  # would select section 2
        (ValueError, dict(name=1, values=b"x", section=3)),
        (TypeError, dict(name="GAIN", values=b"x")),
        (ValueError, dict(name=1, values=b"x", key=b"short")),
        (TypeError, dict(name=1, values=[1, 2])),  # no format for a list
        (ValueError, dict(name=1, values=[256], format="u8")),
        (ValueError, dict(name=1, values=[-1], format="u32")),
        (TypeError, dict(name=1, values=[1.5], format="s16")),
        (ValueError, dict(name=1, values=[1e39], format="f32")),
        (ValueError, dict(name=1, values=[128.0], format="s8q8", as_float=True)),  # raw 32768
        (ValueError, dict(name=1, values=[1.0], format="u16", as_float=True)),
        (ValueError, dict(name=1, values=[1], format=256)),
        (ValueError, dict(name=1, values=[1], format="s24")),
    ]
    for error, kwargs in cases:
        with pytest.raises(error):
            store.add(**kwargs)
    assert store.section1_count == 0
    # f32's range ends at its largest finite value, whatever the host's order.
    largest = (2 - 2**-23) * 2**127
    with pytest.raises(ValueError):
        store.add(1, [math.nextafter(largest, math.inf)], format="f32")
    store.add(1, [largest, -largest], format="f32")
    assert list(store.blob(1).values(1)) == [largest, -largest]
    for capacity in (-1, 2**32, 1.5):
        with pytest.raises(ValueError):
            ox_mkn.Store(capacity)


@pytest.mark.numpy
def test_formats_from_numpy_dtypes(mknt_json, tmp_path):
    table = [
        (np.int8, "s8"), (np.uint8, "u8"), (np.int16, "s16"), (np.uint16, "u16"),
        (np.int32, "s32"), (np.uint32, "u32"), (np.int64, "s64"), (np.uint64, "u64"),
        (np.float32, "f32"), (np.float64, "f64"),
    ]
    store = ox_mkn.Store(1024)
    for name, (dtype, _) in enumerate(table, start=1):
        store.add(name, np.arange(4, dtype=dtype))
    store.add(40, np.arange(6, dtype=">i4").reshape(2, 3))  # other byte order, 2-D: converted, flattened
    store.add(41, np.array([1.5, -2.25]), format="s16q16", as_float=True)
    store.add(42, np.array([7, 8], dtype=np.int64), format="s16")
    (tmp_path / "n.mknt").write_bytes(store.prepare())
    records = mknt_json(tmp_path / "n.mknt")["section1"]["records"]
    assert [r["format"] for r in records] == [f for _, f in table] + ["s32", "s16q16", "s16"]
    assert all(r["values"] == [0, 1, 2, 3] for r in records[: len(table)])
    assert records[-3]["values"] == [0, 1, 2, 3, 4, 5]
    assert records[-2]["values"] == [1.5, -2.25] and records[-1]["values"] == [7, 8]
    blob = ox_mkn.Blob(store.prepare())
    for name, (dtype, _) in enumerate(table, start=1):
        values = blob.find(name).values()
        assert values.dtype == np.dtype(dtype) and values.tolist() == [0, 1, 2, 3]
    with pytest.raises(ValueError):
        store.add(43, np.array([70000]), format="s16")


@pytest.mark.parametrize("key", KEYS)
def test_scrambled_records_round_trip(key, mknt_json, tmp_path):
    store = ox_mkn.Store(128)
    store.add(4, [1, -1, 123456], format="s32", key=key)
    store.add(5, "secret", key=key)
    data = store.prepare()
    blob = ox_mkn.Blob(data, key=key)
    assert blob.find(4).key_id == ox_mkn.key_id(key) != 0
    assert list(blob.find(4).values()) == [1, -1, 123456] and blob.find(5).values() == b"secret"
    assert blob.find(5).stored != b"secret"
    (tmp_path / "k.mknt").write_bytes(data)
    (tmp_path / "k.key").write_bytes(key)
    assert blob.to_json(key=key) == mknt_json(tmp_path / "k.mknt", "--key-file", tmp_path / "k.key")
    assert ox_mkn.Blob(data).to_json() == mknt_json(tmp_path / "k.mknt")


@pytest.mark.numpy
def test_sequences_of_numpy_scalars():
    store = ox_mkn.Store(64)
    store.add(1, list(np.array([5, -6], dtype=np.int16)), format="s32")
    store.add(2, list(np.array([0.5], dtype=np.float32)), format="f64")
    blob = store.blob()
    assert blob.find(1).values().tolist() == [5, -6] and blob.find(2).values().tolist() == [0.5]
    with pytest.raises(TypeError):
        store.add(3, list(np.array([0.5])), format="s32")


# What the library's encoders refuse, as Python reports it: the cases
# and the ends of the fixed-point ranges.
@pytest.mark.parametrize(
    "error, kwargs",
    [
        (ox_mkn.BadValueError, dict(values=[40000], format="s16")),
        (ox_mkn.BadValueError, dict(values=[300], format="u8")),
        (ox_mkn.BadValueError, dict(values=[-1], format="u8")),
        (ox_mkn.BadValueError, dict(values=[2**64], format="u64")),
        (ox_mkn.BadValueError, dict(values=[-(2**63) - 1], format="s64")),
        (ox_mkn.BadValueError, dict(values=[2**63, -1], format="u64")),
        (ox_mkn.BadValueError, dict(values=[math.nan], format="s16q16", as_float=True)),
        (ox_mkn.BadValueError, dict(values=[256.0], format="u8q8", as_float=True)),
        (ox_mkn.BadValueError, dict(values=[-128.001953125], format="s8q8", as_float=True)),
        (ox_mkn.BadValueError, dict(values=[-0.5 / 65536], format="u16q16", as_float=True)),
        (ox_mkn.BadValueError, dict(values=[1e39], format="f32")),
        (ox_mkn.BadValueError, dict(values=[10**400], format="f64")),
        (TypeError, dict(values=[math.nan], format="s32")),
        (TypeError, dict(values=[2.5], format="s16")),
        (TypeError, dict(values="ab", format="s16")),
        (TypeError, dict(values=b"ab", format="s16")),
        (ox_mkn.BadValueError, dict(values=[1], format="format_20")),
    ],
)
def test_values_the_library_refuses(error, kwargs):
    store = ox_mkn.Store(64)
    with pytest.raises(error):
        store.add(1, **kwargs)
    assert store.section1_count == 0


@pytest.mark.parametrize(
    "fmt, values, raws, rounds",
    [
        # Half a step goes away from zero (Python's round() gives 0 for both),
        # just below half a step stays at 0.
        ("s16q16", [0.5 / 65536, -0.5 / 65536], [1, -1], True),
        ("s16q16", [0.49999999999999994 / 65536], [0], True),
        ("s8q8", [0.0019531249999999998, 2.5 / 256], [0, 3], True),
        # The ends of each range are held exactly.
        ("s8q8", [-128.0, 127.99609375], [-32768, 32767], False),
        ("u8q8", [0.0, 255.99609375], [0, 65535], False),
        ("u16q16", [0, 65535.9999847412109375], [0, 0xFFFFFFFF], False),
        ("s16q16", [-32768.0], [-(2**31)], False),
    ],
)
def test_fixed_point_rounds_by_the_librarys_rule(fmt, values, raws, rounds, recwarn):
    store = ox_mkn.Store(64)
    store.add(1, values, format=fmt, as_float=True)
    assert any(issubclass(w.category, ox_mkn.RoundingWarning) for w in recwarn) == rounds
    assert list(store.blob(1).find(1, fmt).values()) == raws
    if rounds:
        with pytest.raises(ox_mkn.BadValueError, match=f"cannot be held exactly by {fmt}"):
            store.add(2, values, format=fmt, as_float=True, exact=True)
        assert store.section1_count == 1


def test_a_rounding_warns_with_the_value_as_stored():
    store = ox_mkn.Store(64)
    with pytest.warns(ox_mkn.RoundingWarning,
                      match=r"^value 0\.1 cannot be held exactly by s16q16: it is stored as 0\.100006103515625$"):
        store.add(1, [1.5, 0.1], format="s16q16", as_float=True)
    # Raw integers go in as they are, checked against the raw type's range.
    store.add(2, [-(2**31), 2**31 - 1], format="s16q16")
    with pytest.raises(ox_mkn.BadValueError):
        store.add(3, [2**31], format="s16q16")

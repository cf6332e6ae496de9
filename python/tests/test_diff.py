"""ox_mkn.diff_text: the text of the library's comparison, which is what
``mknt diff`` prints, on random pairs of stores (with names and a key, and
in the opposite byte order), on the demo blob with its label changed, and
its refusals."""

import random

import pytest

import ox_mkn
from conftest import KEYS, random_store

NAMES = "typedef enum { " + " ".join(f"N{i} = {i}," for i in range(1, 8)) + ' Q = 9, } ox_mkn_dnid;\n'


def test_random_pairs_as_mknt_diff_prints_them(mknt, tmp_path):
    rng = random.Random(5)
    header = tmp_path / "names.h"
    header.write_text(NAMES)
    key_file = tmp_path / "key"
    key_file.write_bytes(KEYS[1])
    names = ox_mkn.NameTable.from_text(NAMES)
    differing = 0
    for round in range(40):
        a = random_store(round).prepare()
        # The same store with some records added or replaced, or another one.
        store = random_store(round)
        for _ in range(rng.randrange(4)):
            try:
                store.add(rng.randrange(1, 8), [rng.randrange(256)], format="u8", section=rng.choice([1, 2]),
                          key=rng.choice([None, KEYS[1]]))
            except ox_mkn.NoRoomError:
                pass
        b = store.prepare() if rng.random() < 0.8 else random_store(1000 + round).prepare()
        if rng.random() < 0.3:
            b = bytes(ox_mkn.swap_byte_order(bytearray(b), key=KEYS[1]))
        (tmp_path / "a").write_bytes(a)
        (tmp_path / "b").write_bytes(b)
        for args, kwargs in (((), {}), (("--names", header, "--key-file", key_file), {"names": names, "key": KEYS[1]})):
            ours = ox_mkn.diff_text(a, b, **kwargs)
            status = 0 if ours == "" else 1
            assert ours == mknt("diff", tmp_path / "a", tmp_path / "b", *args, status=status).decode(), (round, args)
            differing += status
    assert differing > 40


def test_demo_label_changed(mknt, demo):
    text = mknt("json", demo / "demo.mknt").decode().replace('"left channel"', '"right channel"')
    changed = mknt("build", "-", "-o", "-", stdin=text.encode())
    blob = ox_mkn.Blob((demo / "demo.mknt").read_bytes())
    out = ox_mkn.diff_text(blob, changed, names=demo / "names.h", key=ox_mkn.read_key_file(demo / "demo.key"))
    assert '\n  "left channel" -> "right channel"\n' in out
    assert 'changed: char name 3 "DEMO_LABEL" (12 elements -> 13, 20 -> 21 bytes)\n' in out
    assert ox_mkn.diff_text(blob, blob) == ""


def test_refusals():
    data = ox_mkn.Store(64, 0).prepare()
    with pytest.raises(ox_mkn.BadDataError):
        ox_mkn.diff_text(data[:20], data)
    with pytest.raises(ox_mkn.BadValueError):
        ox_mkn.diff_text(data, data, cap=-1)
    with pytest.raises(ox_mkn.BadValueError):
        ox_mkn.diff_text(data, data, key=b"short")

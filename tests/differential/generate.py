#!/usr/bin/env python3
"""Writes the differential test's corpus: blobs, pairs of blobs, names
headers and keys, and cases.tsv, the list of what each reader reads.

    generate.py --library build/dev/libox_mkn.so.1 --demo DEMO_DIR OUT_DIR [--seed N]

Valid blobs come from the library's own store (ox_mkn_init, add_record,
prepare, change_endianness_with_key through ctypes, the C ABI alone, so that
no front end under test makes its own inputs); broken ones are built byte by
byte here.  DEMO_DIR holds what `mknt demo --dir` writes (demo.mknt,
names.h, demo.key): the README's examples are made from it.  The same seed
gives the same corpus, byte for byte.
"""

import argparse
import ctypes
import os
import random
import struct
import sys
from typing import List, Optional, Sequence, Tuple

MAGIC = 0x544E4B4D
RIGHT_KEY = bytes.fromhex("6d6b6e742d64656d6f2d6b65792d3031")  # the demo's key
OTHER_KEY = bytes.fromhex("00112233445566778899aabbccddeeff")
FORMATS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 18, 19, 20, 200, 255]


class Buffer(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("length", ctypes.c_uint32)]


class Library:
    """The few store functions the generator needs, from the shared library."""

    def __init__(self, path: str) -> None:
        lib = ctypes.CDLL(path)
        lib.ox_mkn_init.restype = ctypes.c_void_p
        lib.ox_mkn_init.argtypes = [ctypes.c_uint32] * 3
        lib.ox_mkn_uninit.argtypes = [ctypes.c_void_p]
        lib.ox_mkn_add_record.restype = ctypes.c_int32
        lib.ox_mkn_add_record.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_char_p,
                                          ctypes.c_uint32, ctypes.c_char_p]
        lib.ox_mkn_prepare.restype = Buffer
        lib.ox_mkn_prepare.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
        lib.ox_mkn_change_endianness_with_key.restype = ctypes.c_int32
        lib.ox_mkn_change_endianness_with_key.argtypes = [ctypes.POINTER(Buffer), ctypes.c_char_p,
                                                          ctypes.c_void_p]
        lib.ox_mkn_get_data_size.restype = ctypes.c_uint32
        lib.ox_mkn_get_data_size.argtypes = [ctypes.c_uint32]
        lib.ox_mkn_calculate_key_id.restype = ctypes.c_uint8
        lib.ox_mkn_calculate_key_id.argtypes = [ctypes.c_char_p]
        self.lib = lib

    def element_size(self, fmt: int) -> int:
        return int(self.lib.ox_mkn_get_data_size(fmt))

    def store(self, records: Sequence[Tuple[int, int, int, bytes, Optional[bytes]]], capacity1: int,
              capacity2: int, section: int) -> Optional[bytes]:
        """The blob of a store holding records (section, format, name, payload,
        key) as added in that order; None when one does not fit."""
        lib = self.lib
        context = lib.ox_mkn_init(0, capacity1, capacity2)
        if not context:
            raise MemoryError("ox_mkn_init")
        try:
            for sec, fmt, name, payload, key in records:
                count = len(payload) // self.element_size(fmt)
                code = lib.ox_mkn_add_record(context, fmt, name | (0x10000 if sec == 2 else 0), payload or b"\0",
                                             count, key)
                if code != 0:
                    return None
            view = lib.ox_mkn_prepare(context, 0x10000 if section == 2 else 0)
            return ctypes.string_at(view.data, view.length)
        finally:
            lib.ox_mkn_uninit(context)

    def other_order(self, blob: bytes, key: Optional[bytes]) -> bytes:
        data = ctypes.create_string_buffer(blob, len(blob))
        desc = Buffer(ctypes.cast(data, ctypes.c_void_p), len(blob))
        if self.lib.ox_mkn_change_endianness_with_key(ctypes.byref(desc), key, None) != 0:
            raise ValueError("the store's blob does not convert")
        return data.raw[: len(blob)]


def built(records: Sequence[Tuple[Optional[int], int, int, int, bytes]], order: str = "<", magic: Optional[bytes] = None,
          size: Optional[int] = None, checksum: Optional[int] = None, tail: bytes = b"") -> bytes:
    """A blob built byte by byte in a byte order ('<' or '>'): records
    (size word or None for the true one, format, key id, name id, payload),
    then tail; the header's size and checksum are the true ones unless
    given.  Payloads are taken as they are (u8 elements need no order)."""
    body = b"".join(struct.pack(order + "IBBH", (8 + len(p)) if s is None else s, f, k, n) + p
                    for s, f, k, n, p in records) + tail
    total = 24 + len(body) if size is None else size
    word = struct.pack(order + "I", MAGIC) if magic is None else magic
    return (word + struct.pack(order + "5I", total, 0x13091302, 0x14012702, 0,
                               sum(body) & 0xFFFFFFFF if checksum is None else checksum) + body)


def payload_bytes(blob: bytes) -> List[int]:
    """The offsets of a host-order blob's payload bytes."""
    places: List[int] = []
    at = 24
    while at + 8 <= len(blob):
        (size,) = struct.unpack_from("<I", blob, at)
        places += range(at + 8, at + size)
        at += size
    return places


class Corpus:
    def __init__(self, out: str) -> None:
        self.out = out
        self.rows: List[str] = []
        self.count = 0

    def file(self, data: bytes, suffix: str = "mknt") -> str:
        self.count += 1
        name = f"{self.count:04d}.{suffix}"
        with open(os.path.join(self.out, name), "wb") as f:
            f.write(data)
        return name

    def blob(self, what: str, data: bytes, key: str = "-", names: str = "-", enum: str = "-") -> None:
        """A case: one blob read with a key (right, other or -) and names."""
        self.rows.append("\t".join([f"{len(self.rows) + 1:04d}-{what}", "blob", self.file(data), "-", key, names,
                                    enum]))

    def diff(self, what: str, before: bytes, after: bytes, key: str = "-", names: str = "-") -> None:
        self.rows.append("\t".join([f"{len(self.rows) + 1:04d}-{what}", "diff", self.file(before),
                                    self.file(after), key, names, "-"]))

    def store(self, what: str, records: Sequence[Tuple[int, int, int, bytes, Optional[bytes]]], capacity1: int,
              capacity2: int, section: int) -> None:
        """A case: a store each front end fills with its own store functions
        and reads from its own prepare: the first line the capacities and
        the section prepared, then a line a record: section, format, name,
        key (right, other or -) and the payload in hex."""
        lines = [f"{capacity1} {capacity2} {section}"]
        for sec, fmt, name, payload, key in records:
            which = "-" if key is None else "right" if key == RIGHT_KEY else "other"
            lines.append(f"{sec} {fmt} {name} {which} {payload.hex() or '-'}")
        self.rows.append("\t".join([f"{len(self.rows) + 1:04d}-{what}", "store",
                                    self.file(("\n".join(lines) + "\n").encode(), "store"), "-", "-", "-", "-"]))

    def header(self, text: str) -> str:
        return self.file(text.encode(), "h")


def random_payload(rng: random.Random, lib: Library, fmt: int, count: int) -> bytes:
    size = lib.element_size(fmt)
    if fmt == 9:
        return bytes(rng.choice(b"abc xyz-0123\xc3\xa9\n\"\\") for _ in range(count))
    if rng.random() < 0.5:
        return bytes(rng.getrandbits(8) for _ in range(count * size))  # any bits: NaNs, extremes
    # Small, friendly values: what a producer stores most of the time.
    codes = {1: "b", 2: "B", 3: "h", 4: "H", 5: "i", 6: "I", 7: "q", 8: "Q", 14: "f", 15: "d", 16: "I", 17: "i",
             18: "H", 19: "h"}
    code = codes.get(fmt, "B")
    if code in "fd":
        return struct.pack(f"<{count}{code}", *(rng.randint(-400, 400) / 4 for _ in range(count)))
    signed = code.islower()
    return struct.pack(f"<{count}{code}", *(rng.randint(-100 if signed else 0, 100) for _ in range(count)))


def random_store(rng: random.Random, lib: Library) -> Tuple[Optional[bytes], bool]:
    """A random store's blob (host order) and whether it holds scrambled
    records; None when the records did not fit."""
    records = []
    scrambled = False
    for _ in range(rng.randint(0, 9)):
        fmt = rng.choice(FORMATS)
        key = None
        if rng.random() < 0.3:
            key = RIGHT_KEY if rng.random() < 0.7 else OTHER_KEY
            scrambled = True
        records.append((rng.choice((1, 1, 2)), fmt, rng.choice((0, 1, 2, 3, 5, 8, 13, 21, 40, 41, 300, 65535)),
                        random_payload(rng, lib, fmt, rng.randint(0, 6)), key))
    blob = lib.store(records, rng.choice((0, 64, 200, 512)), rng.choice((0, 64, 256)), rng.choice((1, 2, 2)))
    return blob, scrambled


NAMES = "/* names of the random stores */\ntypedef enum {\n" + "".join(
    f"    NAME_{i} = {i},\n" for i in (1, 2, 3, 5, 8, 13, 21, 40, 300)) + "} ox_mkn_dnid;\n"

# Header texts with the traps of a C reader: (what, text, type name or "-",
# name ids the blob holds).
NAME_TRAPS = [
    ("plain", "typedef enum { GAIN = 1, LEVEL = 2, LABEL = 3, } ox_mkn_dnid;\n", "-", [1, 2, 3]),
    ("in-a-comment", "typedef enum { GAIN = 1, LEVEL = 2, } ox_mkn_dnid;\n"
                     "/* old: typedef enum { OLD_GAIN = 1, } ox_mkn_dnid; */\n", "-", [1, 2]),
    ("in-a-line-comment", "typedef enum { GAIN = 1, } ox_mkn_dnid;\n"
                          "// typedef enum { OLD_GAIN = 1, } ox_mkn_dnid;\n", "-", [1]),
    ("in-a-string", "typedef enum { GAIN = 1, } ox_mkn_dnid;\n"
                    "static const char *doc = \"typedef enum { QUOTED = 1, } ox_mkn_dnid;\";\n", "-", [1]),
    ("chosen-type-name", "typedef enum {A=1,} my_names; typedef enum {B=1,} ox_mkn_dnid;\n", "my_names", [1]),
    ("no-trailing-comma", "typedef enum { A = 1, B = 2, C = 3 } ox_mkn_dnid;\n", "-", [1, 2, 3]),
    ("301-names", "typedef enum {\n" + "".join(f"    N{i} = {i},\n" for i in range(1, 302)) + "} ox_mkn_dnid;\n",
     "-", list(range(1, 302))),
    ("hex-value", "typedef enum { ZERO = 0, ONE = 0x1, TWO = 2, } ox_mkn_dnid;\n", "-", [0, 1, 2]),
    ("above-65535", "typedef enum { SMALL = 1, HUGE = 70000, } ox_mkn_dnid;\n", "-", [1, 70000 & 0xFFFF]),
    ("declared-twice", "typedef enum { GAIN = 1, GAIN = 2, } ox_mkn_dnid;\n", "-", [1, 2]),
    ("preprocessor-branch", "typedef enum { GAIN = 1, } ox_mkn_dnid;\n#if 0\n"
                            "typedef enum { DISABLED = 1, } ox_mkn_dnid;\n#endif\n", "-", [1]),
    ("replaced", "typedef enum { FIRST = 1, } ox_mkn_dnid;\ntypedef enum { SECOND = 1, } ox_mkn_dnid;\n", "-",
     [1]),
    ("expression", "typedef enum { A = 1, B = (2), C = 1 + 2, D = -1, } ox_mkn_dnid;\n", "-", [0, 1, 2, 3]),
    ("none-declared", "enum colour { RED, GREEN, };\n", "-", [0, 1]),
    ("utf-8-names", "/* \u00b5s */ typedef enum { GAIN_\u00b5 = 1, \u6e29\u5ea6 = 2, } ox_mkn_dnid;\n", "-", [1, 2]),
]


def random_header(rng: random.Random) -> Tuple[str, str, List[int]]:
    """A names header mixing the traps above at random: its text, the type
    name chosen ("-" for none) and the name ids a blob should hold."""
    items, ids, value = [], set(), -1
    for i in range(rng.randint(1, 12)):
        how = rng.random()
        if how < 0.4:
            value += 1
            text = f"R{i}"
        else:
            value = rng.choice((rng.randint(0, 60), rng.randint(0, 60), 255, 256, 65535, 65536, 70000))
            written = rng.choice((str(value), str(value), hex(value), f"({value})", f"{value - 1} + 1"))
            text = f"R{i} = {written}"
        ids.add(value & 0xFFFF)
        if rng.random() < 0.2:
            text += rng.choice((" /* note, = 3 */", " // a comment, with a comma\n"))
        items.append(text)
    if rng.random() < 0.2:
        items.append(rng.choice(items).split(" ")[0] + " = 7")  # a name declared twice
        ids.add(7)
    body = ",\n    ".join(items) + ("," if rng.random() < 0.7 else "")
    type_name = rng.choice(("ox_mkn_dnid", "ox_mkn_dnid", "my_names"))
    text = f"typedef enum {{\n    {body}\n}} {type_name};\n"
    extra = rng.random()
    if extra < 0.15:
        text += "/* typedef enum { OLD = 1, OLDER = 2, } ox_mkn_dnid; */\n"
    elif extra < 0.3:
        text += "#if 0\ntypedef enum { DISABLED = 1, } ox_mkn_dnid;\n#endif\n"
    elif extra < 0.4:
        text = "typedef enum { EARLIER = 1, } ox_mkn_dnid;\n" + text
    elif extra < 0.5:
        text += 'static const char doc[] = "typedef enum { QUOTED = 1, } ox_mkn_dnid;";\n'
    chosen = type_name if type_name != "ox_mkn_dnid" and rng.random() < 0.8 else "-"
    return text, chosen, sorted(ids | {1, 2})


def malformed(corpus: Corpus, order: str, tag: str) -> None:
    """Every problem kind, in one byte order."""
    good = (None, 2, 0, 1, b"\x01\x02\x03")
    cases = [
        ("short-header-1", built([good], order)[:1]),
        ("short-header-23", built([good], order)[:23]),
        ("magic-ABCD", built([good], order, magic=b"ABCD")),
        ("magic-not-printable", built([good], order, magic=b"\x80KNT")),
        ("size-0", built([good], order, size=0)),
        ("size-23", built([good], order, size=23)),
        ("size-beyond", built([good], order, size=24 + 11 + 1)),
        ("short-tail", built([good], order, tail=bytes([9, 0, 0, 0, 2, 0, 99]))),
        ("zero-size", built([good, (0, 2, 0, 99, b""), good], order)),
        ("overrun", built([good, (12, 2, 0, 99, b"\x01\x02\x03")], order)),
        ("overrun-near-2^32", built([good, (0xFFFFFFF9, 2, 0, 99, b"\x01\x02\x03")], order)),
        # The header's example: a size word 0x08000000 that reaches past the
        # end of a 32-byte blob (and reads as 8 in the other order).
        ("overrun-0x08000000", built([(0x08000000, 2, 0, 7, b"")], order)),
        ("checksum", built([good], order, checksum=12345)),
        ("checksum-zero", built([good], order, checksum=0)),
    ]
    cases += [(f"undersized-{n}", built([good, (n, 2, 0, 99, b"\x01\x02\x03")], order)) for n in range(1, 8)]
    for what, data in cases:
        corpus.blob(f"{what}-{tag}", data)
    # Valid blobs built by hand: no records, a tail of bytes after the last
    # whole element, and a word-sum checksum.
    empty = built([], order)
    corpus.blob(f"no-records-{tag}", empty)
    corpus.blob(f"partial-element-{tag}", built([(None, 5, 0, 4, b"\x01\x00\x00\x00\x02\x00"), good], order))
    words = built([good], order, checksum=0)
    words += bytes(-len(words) % 4)  # trailing bytes count as a word zero-padded at its end
    word_sum = sum(struct.unpack(order + f"{len(words) // 4}I", words)) & 0xFFFFFFFF
    corpus.blob(f"word-sum-checksum-{tag}", built([good], order, checksum=word_sum))


def filler_lookalikes(corpus: Corpus, lib: Library) -> None:
    """A user's record of format 0, key id 0, name 0, where the filler could stand."""
    none5 = b"\0\0\0\0\0"
    u8 = b"\x01\x02"
    cases = [
        # At the end of section 1, with section 2 behind it: two records of
        # format 0, name 0 in a row, the user's first.
        ("lookalike-end-of-section-1", [(1, 2, 7, u8, None), (1, 0, 0, none5, None), (2, 2, 9, u8, None)], 2),
        ("lookalike-last-record", [(1, 2, 7, u8, None), (1, 0, 0, none5, None)], 1),
        ("lookalike-last-of-section-2", [(1, 2, 7, u8, None), (2, 2, 9, u8, None), (2, 0, 0, none5, None)], 2),
        ("lookalike-empty", [(1, 0, 0, b"", None), (2, 2, 4, b"\x01\x00", None)], 2),
        ("filler-only-section-2", [(2, 2, 9, u8, None)], 2),
    ]
    for what, records, section in cases:
        blob = lib.store(records, 64, 64, section)
        assert blob is not None, what
        corpus.blob(what, blob)
        corpus.blob(what + "-opposite", lib.other_order(blob, None))
        corpus.store(what + "-store", records, 64, 64, section)


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--library", required=True)
    parser.add_argument("--demo", required=True, help="the directory `mknt demo --dir` wrote")
    parser.add_argument("--seed", type=int, default=20270104)
    parser.add_argument("--stores", type=int, default=400, help="random stores")
    args = parser.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    for stale in os.listdir(args.out):
        os.remove(os.path.join(args.out, stale))
    lib = Library(args.library)
    if lib.lib.ox_mkn_calculate_key_id(RIGHT_KEY) == lib.lib.ox_mkn_calculate_key_id(OTHER_KEY):
        raise SystemExit("generate.py: the two keys share a key id")
    rng = random.Random(args.seed)
    corpus = Corpus(args.out)
    with open(os.path.join(args.out, "right.key"), "w") as f:
        f.write(RIGHT_KEY.hex() + "\n")
    with open(os.path.join(args.out, "other.key"), "w") as f:
        f.write(OTHER_KEY.hex() + "\n")
    names = corpus.header(NAMES)

    # The README's examples, on the demo blob: the blob itself read three
    # ways, one byte short, record 3's size 200 (past the end), the magic
    # ABCD, and the opposite byte order.
    with open(os.path.join(args.demo, "demo.mknt"), "rb") as f:
        demo = f.read()
    with open(os.path.join(args.demo, "names.h"), "rb") as f:
        demo_names = corpus.header(f.read().decode())
    with open(os.path.join(args.demo, "demo.key")) as f:
        demo_key = bytes.fromhex(f.read().strip())
    if demo_key != RIGHT_KEY:
        raise SystemExit("generate.py: the demo's key is not the corpus's right key")
    for key in ("right", "other", "-"):
        corpus.blob(f"demo-key-{key}", demo, key, demo_names)
    corpus.blob("demo-one-byte-short", demo[:-1], "right", demo_names)
    past = bytearray(demo)
    past[54:58] = struct.pack("<I", 200)
    corpus.blob("demo-record-3-past-the-end", bytes(past), "right", demo_names)
    corpus.blob("demo-magic-ABCD", b"ABCD" + demo[4:], "right", demo_names)
    corpus.blob("demo-bytes-after", demo + b"after", "right", demo_names)  # bytes past the size word
    corpus.blob("demo-opposite-bytes-after", lib.other_order(demo, RIGHT_KEY) + bytes(9), "right", demo_names)
    opposite = lib.other_order(demo, RIGHT_KEY)
    for key in ("right", "other", "-"):
        corpus.blob(f"demo-opposite-key-{key}", opposite, key, demo_names)
    corpus.blob("demo-opposite-converted-without-key", lib.other_order(demo, None), "right", demo_names)

    malformed(corpus, "<", "host")
    malformed(corpus, ">", "opposite")
    corpus.blob("empty", b"")
    filler_lookalikes(corpus, lib)

    for what, text, enum, ids in NAME_TRAPS:
        header = corpus.header(text)
        blob = lib.store([(1, 2, i, bytes([i & 0xFF]), None) for i in ids], 64 + 16 * len(ids), 0, 1)
        assert blob is not None
        corpus.blob(f"names-{what}", blob, "-", header, enum)

    for i in range(60):
        text, enum, ids = random_header(rng)
        blob = lib.store([(1, 2, n, bytes([n & 0xFF]), None) for n in ids], 64 + 16 * len(ids), 0, 1)
        assert blob is not None
        corpus.blob(f"names-random-{i + 1}", blob, "-", corpus.header(text), enum)

    blobs: List[bytes] = []
    made = 0
    while made < args.stores:
        blob, scrambled = random_store(rng, lib)
        if blob is None:
            continue
        made += 1
        blobs.append(blob)
        name_file = names if rng.random() < 0.6 else "-"
        keys = ("right", "other", "-") if scrambled else (rng.choice(("right", "-")),)
        for key in keys:
            corpus.blob(f"store-{made}-key-{key}", blob, key, name_file)
        other = lib.other_order(blob, RIGHT_KEY if rng.random() < 0.8 else None)
        for key in keys:
            corpus.blob(f"store-{made}-opposite-key-{key}", other, key, name_file)
        if len(blob) > 24:
            corpus.blob(f"store-{made}-one-byte-short", blob[:-1], keys[0], name_file)
            corpus.blob(f"store-{made}-opposite-one-byte-short", other[:-1], keys[0], name_file)

    # Stores each front end fills itself: records of u8, char and format 0
    # (whose bytes are their values in every front end), name 0 often.
    made = 0
    while made < 40:
        records = [(rng.choice((1, 2)), rng.choice((0, 0, 2, 9)), rng.choice((0, 0, 1, 2, 9)),
                    bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 5))),
                    rng.choice((None, None, RIGHT_KEY))) for _ in range(rng.randint(1, 6))]
        capacities = rng.choice(((64, 64), (48, 32), (128, 0), (40, 40)))
        section = rng.choice((1, 2, 2))
        if lib.store(records, *capacities, section) is None:
            continue
        made += 1
        corpus.store(f"store-recipe-{made}" + ("-section-1-only" if section == 1 else ""), records, *capacities,
                     section)

    # Pairs for the diff: a blob against a random other and against itself
    # with one record changed; with the key and without.
    for i in range(150):
        before = rng.choice(blobs)
        if rng.random() < 0.5:
            after = rng.choice(blobs)
        else:
            changed = bytearray(before)
            places = payload_bytes(before) + [16]  # payload bytes and the flags word
            for _ in range(rng.randint(1, 3)):
                changed[rng.choice(places)] ^= 1 << rng.randrange(8)
            after = bytes(changed)
        corpus.diff(f"diff-{i + 1}", before, after, rng.choice(("right", "-")), rng.choice((names, "-", "-")))
    corpus.diff("diff-demo-opposite", demo, opposite, "right", demo_names)
    corpus.diff("diff-demo-equal", demo, demo, "-")
    corpus.diff("diff-demo-one-byte-short", demo, demo[:-1], "right", demo_names)
    corpus.diff("diff-magic-ABCD-demo", b"ABCD" + demo[4:], demo, "-")
    label = bytearray(demo)
    label[62:67] = b"right"  # DEMO_LABEL's "left channel" as "righthannel"
    corpus.diff("diff-demo-label", demo, bytes(label), "right", demo_names)

    with open(os.path.join(args.out, "cases.tsv"), "w") as f:
        f.write("# case\tkind\tfile\tfile2\tkey\tnames\tenum\n")
        f.write("".join(row + "\n" for row in corpus.rows))
    print(f"generate.py: {len(corpus.rows)} cases, {corpus.count} files in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

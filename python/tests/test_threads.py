"""A Store, Blob and NameTable shared by threads (the races run under
AddressSanitizer in CI: a read of freed memory is a report there, a fault
here), values checked against their C types before any call, and a blob
file that shrinks while it is open."""

import os
import subprocess
import sys
import textwrap
import threading

import pytest

import ox_mkn


@pytest.fixture(autouse=True)
def switch_often():
    """Threads switched every microsecond, so that a close() lands inside
    another thread's library call within a few rounds."""
    before = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(before)


def run_threads(count, work):
    errors = []

    def guarded(i):
        try:
            work(i)
        except Exception as error:  # noqa: BLE001 - reported below
            errors.append(error)

    threads = [threading.Thread(target=guarded, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors


def test_four_threads_adding_to_one_store_leave_it_whole():
    store = ox_mkn.Store(1 << 16, 1 << 12)
    per_thread = 200

    def add(i):
        for n in range(per_thread):
            store.add(i * per_thread + n, [i, n, -n], format="s32", section=1 + n % 2 if n < 40 else 1)

    assert run_threads(4, add) == []
    blob = store.blob()
    ids = sorted(r.name_id for r in blob if not r.is_filler)
    assert ids == list(range(4 * per_thread))
    for r in blob:
        if not r.is_filler:
            i, n = divmod(r.name_id, per_thread)
            assert list(r.values()) == [i, n, -n]


def test_closing_a_store_while_threads_use_it():
    """close() in one thread while others add and prepare: every call either
    works or raises the closed store's error, none touches freed memory."""
    for _ in range(20):
        store = ox_mkn.Store(4096, 512)
        started = threading.Barrier(4)

        def use(i):
            started.wait()
            if i == 0:
                store.close()
                return
            for n in range(50):
                try:
                    store.add(n, [n], format="u16")
                    store.prepare()
                    store.section1_count
                except ox_mkn.BadValueError as error:
                    assert "closed" in str(error)
                    return

        assert run_threads(4, use) == []
        assert repr(store) == "<Store (closed)>"


KEY = bytes(range(16))


def shared_blob_file(path):
    """A blob of plain and scrambled records, big enough that a walk over it
    takes a while."""
    store = ox_mkn.Store(1 << 16, 1 << 12)
    for n in range(300):
        store.add(n, [n] * 40, format="s32", key=KEY if n % 3 == 0 else None)
    store.add(1000, "scrambled text " * 20, section=2, key=KEY)
    path.write_bytes(store.prepare())
    return path


def read_everything(blob):
    """Every kind of read: the library's record lookup and descrambling over
    the blob's own bytes, the JSON form, numpy views."""
    blob.read_record("s32", 299)
    blob.find(1000).payload(KEY)
    for r in blob.records[::25]:
        r.values(KEY)
        r.stored
    blob.to_json(key=KEY)
    blob.header


@pytest.mark.parametrize("mode", ["copied", "mapped", "opposite order"])
def test_closing_a_blob_while_threads_read_it(tmp_path, mode):
    """close() in one thread while three read: every read works whole or
    raises the closed blob's error, and the bytes (a mapping, a private copy
    the blob alone holds) are let go only after the last read ends."""
    path = shared_blob_file(tmp_path / "shared.mknt")
    if mode == "opposite order":
        path.write_bytes(ox_mkn.swap_byte_order(path.read_bytes(), key=KEY))
    for _ in range(30):
        blob = ox_mkn.Blob.open(path, copy=mode != "mapped", key=KEY)
        started = threading.Barrier(4)

        def use(i):
            started.wait()
            if i == 0:
                blob.close()
                return
            for _ in range(20):
                try:
                    read_everything(blob)
                except ox_mkn.BadValueError as error:
                    assert "closed" in str(error)
                    return

        assert run_threads(4, use) == []
        assert blob.closed
        with pytest.raises(ox_mkn.BadValueError, match="the blob is closed"):
            blob.read_record("s32", 1)


def test_a_blob_closed_during_a_call_lets_go_when_the_call_ends(tmp_path):
    path = shared_blob_file(tmp_path / "shared.mknt")
    blob = ox_mkn.Blob.open(path, copy=False)
    with blob._guard.call(blob):  # a call under way in another thread
        blob.close()
        assert blob.closed and not blob._mmap.closed
        assert bytes(blob._view[:4]) == path.read_bytes()[:4]
    assert blob._mmap is None
    with pytest.raises(ox_mkn.BadValueError, match="closed"):
        blob.to_bytes()


def test_closing_a_name_table_while_threads_read_it():
    text = "typedef enum {\n" + "".join(f"  NAME_{n} = {n},\n" for n in range(200)) + "} ox_mkn_dnid;\n"
    for _ in range(30):
        table = ox_mkn.NameTable.from_text(text)
        started = threading.Barrier(4)

        def use(i):
            started.wait()
            if i == 0:
                table.close()
                return
            for n in range(200):
                try:
                    assert table.find(n) == f"NAME_{n}"
                    assert table[n].name == f"NAME_{n}"
                    assert len(table) == 200  # a table holds at most 255
                except ox_mkn.BadValueError as error:
                    assert "closed" in str(error)
                    return

        assert run_threads(4, use) == []
        with pytest.raises(ox_mkn.BadValueError, match="the name table is closed"):
            table.find(1)
        assert repr(table) == "<NameTable (closed)>"


@pytest.mark.numpy
def test_counts_and_sizes_past_32_bits_are_refused_before_any_call():
    import numpy as np

    store = ox_mkn.Store(256)
    huge = np.broadcast_to(np.int8(1), (2**32 + 5,))  # 4 GiB of elements in no memory at all
    with pytest.raises(ox_mkn.BadValueError, match="element count"):
        store.add(1, huge)
    assert store.section1_count == 0
    for bad in (-1, 2**32, np.int64(2**32)):
        with pytest.raises(ValueError) as caught:
            ox_mkn.Store(bad)
        assert isinstance(caught.value, ox_mkn.Error)
    with pytest.raises(ox_mkn.BadValueError):
        store.add(70000, [1], format="u8")
    store.add(np.uint16(7), [1], format="u8")  # a numpy integer is an int
    assert store.blob().find(7).name_id == 7


def test_a_blob_file_that_shrinks_while_open_is_read_from_its_copy(tmp_path):
    """Blob.open copies a file below COPY_BELOW: cut short after opening, it
    reads as it was (a mapping would stop the interpreter with SIGBUS on the
    next read, so this runs in an interpreter of its own)."""
    store = ox_mkn.Store(64 << 10)
    store.add(1, bytes(range(256)) * 200)
    path = tmp_path / "shrinks.mknt"
    path.write_bytes(store.prepare(1))
    code = textwrap.dedent(
        f"""
        import os, ox_mkn
        blob = ox_mkn.Blob.open({str(path)!r})
        os.truncate({str(path)!r}, 0)
        print(len(blob.find(1).values()), blob.find(1).stored[-1])
        """
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=dict(os.environ))
    assert done.returncode == 0, f"exit {done.returncode}: {done.stderr}"
    assert done.stdout.split() == [str(256 * 200), "255"]
    assert ox_mkn.COPY_BELOW == 64 << 20


@pytest.mark.numpy
def test_a_frame_with_other_names_changes_nothing_a_reader_of_the_blob_sees():
    """frame(blob, names=other) only reads the blob: a thread reading the
    same blob meanwhile sees the blob's own names, and its index of names
    is right afterwards."""
    pytest.importorskip("pandas")
    ours = ox_mkn.NameTable.from_text("typedef enum { GAIN = 7, LABEL = 9, } ox_mkn_dnid;")
    other = ox_mkn.NameTable.from_text("typedef enum { OTHER_A = 7, OTHER_B = 9, } ox_mkn_dnid;")
    store = ox_mkn.Store(4096)
    for i in range(100):
        store.add(7 if i % 2 else 9, [i], format="s32") if i < 2 else store.add(1000 + i, [i], format="s32")
    blob = store.blob(names=ours)
    stop = threading.Event()
    seen = set()

    def framing(_):
        try:
            for _ in range(40):
                assert set(ox_mkn.frame(blob, names=other)["name"].dropna()) == {"OTHER_A", "OTHER_B"}
        finally:
            stop.set()

    def reading(_):
        while not stop.is_set():
            seen.update(r.name for r in blob if r.name is not None)
            seen.add("GAIN" in blob)

    def work(i):
        (framing if i == 0 else reading)(i)

    assert run_threads(3, work) == []
    assert seen <= {"GAIN", "LABEL", True}
    assert "GAIN" in blob and blob["LABEL"].name_id == 9
    # A table assigned later is the one lookups use from then on.
    blob.names = other
    assert "OTHER_A" in blob and "GAIN" not in blob and blob.record_at(0).name == "OTHER_B"

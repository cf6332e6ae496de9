"""Bad blobs and bad arguments raise exceptions carrying the library's result
name; a missing or outdated library gives one clear error."""

import os
import shlex
import struct
import subprocess
import sys
import textwrap

import pytest

import ox_mkn


def blob_bytes():
    store = ox_mkn.Store(64)
    store.add(1, [1, 2, 3], format="s16")
    store.add(2, "ab")
    return bytearray(store.prepare())


OPPOSITE = ">" if sys.byteorder == "little" else "<"


def with_word(offset, value):
    """A damage: the 32-bit word at offset set to value, in the blob's order."""

    def damage(data, order):
        data[offset : offset + 4] = struct.pack(f"{order}I", value)
        return data

    return damage


def with_tail(data, order):
    """Four bytes more in the size, too few for a record header."""
    return with_word(4, len(data) + 4)(data + bytes(4), order)


def cut(n):
    return lambda data, order: data[:n]


def flip_last(data, order):
    data[-1] ^= 0x7F
    return data


# name: (damage, the library's problem, where it lies)
N = len(blob_bytes())
BAD_BLOBS = {
    "empty": (cut(0), ox_mkn.Problem.empty, 0),
    "short": (cut(20), ox_mkn.Problem.short_header, 0),
    "wrong magic": (lambda d, o: bytearray(b"MKNX") + d[4:], ox_mkn.Problem.no_magic, 0),
    "unprintable magic": (lambda d, o: bytearray(b"\x00\x01\x02\x03") + d[4:], ox_mkn.Problem.no_magic, 0),
    "size past the end": (with_word(4, 200), ox_mkn.Problem.size_beyond_bytes, 0),
    "size below the header": (with_word(4, 12), ox_mkn.Problem.size_below_header, 0),
    "record overrun": (with_word(24, 90), ox_mkn.Problem.overrun, 24),
    "record of size 0": (with_word(24, 0), ox_mkn.Problem.zero_size, 24),
    "undersized record": (with_word(24, 5), ox_mkn.Problem.undersized, 24),
    "short tail": (with_tail, ox_mkn.Problem.short_tail, N),
    "checksum": (flip_last, ox_mkn.Problem.checksum, 20),
}


def bad_blob(case, byte_order):
    """The damaged blob: a good one in that byte order, damaged in its order."""
    damage = BAD_BLOBS[case][0]
    if byte_order == "host":
        return bytes(damage(blob_bytes(), "="))
    return bytes(damage(ox_mkn.swap_byte_order(blob_bytes()), OPPOSITE))


@pytest.mark.parametrize("byte_order", ["host", "opposite"])
@pytest.mark.parametrize("case", sorted(BAD_BLOBS))
def test_bad_blobs_raise_bad_data(case, byte_order, tmp_path):
    _, problem, offset = BAD_BLOBS[case]
    data = bad_blob(case, byte_order)
    found = ox_mkn.inspect(data)
    assert (found.problem, found.problem_offset, found.length) == (problem, offset, len(data))
    path = tmp_path / "bad.mknt"
    path.write_bytes(data)
    # Blob.open maps the file: the failure must leave nothing holding the
    # mapping (it raised BufferError while closing it before).
    for make in (lambda: ox_mkn.Blob(data), lambda: ox_mkn.Blob(bytearray(data)), lambda: ox_mkn.Blob.open(path)):
        with pytest.raises(ox_mkn.BadDataError) as caught:
            make()
        error = caught.value
        assert error.name == "ox_mkn_bad_data" and error.code == ox_mkn.BAD_DATA
        assert (error.problem, error.offset) == (problem, offset)
        # The library's words with the numbers, as mknt prints them (checked below).
        where = f"{path}: " if error.path else ""  # a file's error names it
        assert str(error).startswith(f"ox_mkn_bad_data: {where}{ox_mkn.problem_message(data)}")
        assert ox_mkn.problem_text(problem) in str(error)
    if problem == ox_mkn.Problem.checksum:  # the one problem a reader may pass over
        assert len(ox_mkn.Blob(data, verify_checksum=False)) == 2


@pytest.mark.parametrize("byte_order", ["host", "opposite"])
def test_the_problem_in_the_words_mknt_prints(byte_order, tmp_path, mknt):
    """One writer of the text: the package's message for every kind of
    broken blob is the line `mknt check` prints, numbers included."""
    for case in sorted(BAD_BLOBS):
        data = bad_blob(case, byte_order)
        path = tmp_path / f"{case}.mknt"
        path.write_bytes(data)
        message = ox_mkn.problem_message(data)
        if case != "checksum":  # check reads a failed checksum as a warning
            assert mknt("check", path, status=1).decode() == f"{path}: invalid: {message}\n", case
    n = len(blob_bytes())
    short = bytes(blob_bytes())[:-1]
    assert ox_mkn.problem_message(short) == (
        f"truncated: the size word claims more bytes than there are: {n}, and there are only {n - 1}"
    )
    assert ox_mkn.problem_message(short[:24], available=n - 1) == ox_mkn.problem_message(short)
    with pytest.raises(ox_mkn.BadDataError, match="^ox_mkn_bad_data: truncated: .*there are only"):
        ox_mkn.Blob(short)


def test_a_failed_blob_lets_go_of_the_buffer():
    data = bytearray(blob_bytes())
    data[24:28] = struct.pack("=I", 0)
    with pytest.raises(ox_mkn.BadDataError):
        ox_mkn.Blob(data)
    data += b"more"  # a bytearray still exported could not grow


def test_every_problem_has_a_text():
    texts = {p: ox_mkn.problem_text(p) for p in ox_mkn.Problem}
    assert all(texts.values()) and len(set(texts.values())) == len(texts)
    assert ox_mkn.problem_text(9999) == "unknown problem"


def test_bad_arguments():
    blob = ox_mkn.Blob(bytes(blob_bytes()))
    with pytest.raises(ox_mkn.BadArgumentError) as caught:
        blob.read_record("s16", 9)
    assert caught.value.name == "ox_mkn_bad_argument"
    cases = [
        (ValueError, lambda: blob.read_record("s16", 70000)),
        (TypeError, lambda: blob.read_record("s16", "1")),
        (ValueError, lambda: blob.read_record(300, 1)),
        (ValueError, lambda: ox_mkn.Blob(bytes(blob_bytes()), key=b"0123")),
        (ValueError, lambda: ox_mkn.Blob(bytes(blob_bytes()), key="zz" * 16)),
        (TypeError, lambda: ox_mkn.Blob(memoryview(bytes(64)).cast("B", (8, 8))[::2])),  # not contiguous
        (TypeError, lambda: ox_mkn.Blob(42)),
        (TypeError, lambda: ox_mkn.change_byte_order(bytes(blob_bytes()))),
        (ValueError, lambda: ox_mkn.change_byte_order(bytearray(blob_bytes()), key=b"short")),
        (TypeError, lambda: ox_mkn.swap_byte_order(bytes(blob_bytes()), key=42)),
        (KeyError, lambda: blob["NO_SUCH_NAME"]),
        (ValueError, lambda: blob.find(2).values(as_float=True)),  # char
    ]
    for error, call in cases:
        with pytest.raises(error) as caught:
            call()
        # A bad value is the package's own failure: one except ox_mkn.Error catches it.
        assert error is not ValueError or isinstance(caught.value, ox_mkn.Error), caught.value
    with pytest.raises(ox_mkn.BadDataError) as caught:
        ox_mkn.change_byte_order(bytearray(b"MKNX") + bytes(40))
    assert caught.value.name == "ox_mkn_bad_data"
    with pytest.raises(ox_mkn.BadArgumentError):
        ox_mkn.change_byte_order(bytearray(b"MKNT"))
    with pytest.raises(ox_mkn.BadArgumentError):
        ox_mkn.Store.from_blob(b"MKNT")


NEW_IN_1_2 = ["ox_mkn_inspect", "ox_mkn_problem_text", "ox_mkn_finder_create", "ox_mkn_finder_free", "ox_mkn_find_blob"]
# Every export the package binds but those of 1.2, as do-nothing stubs.
OLDER_EXPORTS = "".join(f"void {name}(void) {{}}\n" for name in ox_mkn._abi.PROTOTYPES if name not in NEW_IN_1_2 + ["ox_mkn_version"])

FAKE_LIBRARIES = {
    "too old": ("unsigned ox_mkn_version(void) { return 10003; }", "is libox_mkn 1.0.3; this package needs 1.2.0 or later"),
    "1.1 without inspect and find": (
        OLDER_EXPORTS + "unsigned ox_mkn_version(void) { return 10100; }",
        "is libox_mkn 1.1.0; this package needs 1.2.0 or later",
    ),
    "1.2 without inspect and find": (
        OLDER_EXPORTS + "unsigned ox_mkn_version(void) { return 10200; }",
        f"lacks {', '.join(NEW_IN_1_2)}; this package needs a build of libox_mkn 1.2.0 with ",
    ),
    "without the walk": (
        "unsigned ox_mkn_version(void) { return 10200; }",
        "lacks ox_mkn_version_string, ",
    ),
    "not the library": ("int something(void) { return 0; }", "has no ox_mkn_version"),
}


def load_error(library):
    """The error importing ox_mkn and using it gives with that library."""
    env = dict(os.environ, OX_MKN_LIBRARY=str(library))
    code = textwrap.dedent(
        """
        import ox_mkn
        try:
            ox_mkn.Store(16)
        except ox_mkn.LibraryError as error:
            print(error)
        """
    )
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.mark.parametrize("case", sorted(FAKE_LIBRARIES))
def test_outdated_or_wrong_library_is_refused(case, tmp_path):
    source, message = FAKE_LIBRARIES[case]
    (tmp_path / "fake.c").write_text(source + "\n")
    library = tmp_path / "libfake.so"
    # $CC when set: the compiler for the interpreter's machine, which is not this one under emulation.
    compiler = shlex.split(os.environ.get("CC") or "cc")
    cc = subprocess.run([*compiler, "-shared", "-fPIC", "-o", library, tmp_path / "fake.c"], capture_output=True)
    if cc.returncode != 0:
        pytest.skip("no C compiler")
    assert message in load_error(library)


def test_missing_library_is_one_clear_error(tmp_path):
    out = load_error(tmp_path / "nowhere.so")
    assert "libox_mkn cannot be loaded" in out and "OX_MKN_LIBRARY" in out and "nowhere.so" in out


def test_loaded_library_meets_the_minimum():
    assert ox_mkn.library_version() >= ox_mkn.MINIMUM_VERSION == 10200
    assert ox_mkn.result_name(ox_mkn.END) == "ox_mkn_end"


def test_library_beside_the_package_is_found(tmp_path):
    import shutil

    shutil.copytree(os.path.dirname(ox_mkn.__file__), tmp_path / "ox_mkn")
    shutil.copy(ox_mkn.library_path(), tmp_path / "ox_mkn" / "libox_mkn.so.1")
    env = {k: v for k, v in os.environ.items() if k != "OX_MKN_LIBRARY"}
    env["PYTHONPATH"] = str(tmp_path)
    # From tmp_path: "python -c" puts the working folder first on sys.path,
    # which is the source tree's package when the tests run from python/.
    done = subprocess.run(
        [sys.executable, "-c", "import ox_mkn; print(ox_mkn.library_path())"],
        env=env, cwd=tmp_path, capture_output=True, text=True,
    )
    assert done.stdout.strip() == str(tmp_path / "ox_mkn" / "libox_mkn.so.1"), done.stderr


def test_every_failure_of_the_package_is_an_error():
    """One except ox_mkn.Error catches what the package raises for a failure
    of its own; those about a bad value are ValueErrors too."""
    store = ox_mkn.Store(64, 0)
    store.add(1, [1, 2], format="s16", key=bytes(range(16)))
    blob = store.blob()
    cases = [
        (ox_mkn.ScrambledError, ValueError, lambda: blob.find(1).values()),
        (ox_mkn.ScrambledError, ValueError, lambda: blob.find(1).values(bytes(16))),
        (ox_mkn.BadValueError, ValueError, lambda: ox_mkn.Store(-1)),
        (ox_mkn.BadValueError, ValueError, lambda: ox_mkn.Store(1 << 32)),
        (ox_mkn.BadValueError, ValueError, lambda: store.add(1, [1 << 40], format="s32")),
        (ox_mkn.BadDataError, ValueError, lambda: ox_mkn.Blob(b"MKNT")),
        (ox_mkn.NoRoomError, ox_mkn.Error, lambda: store.add(2, bytes(200))),
    ]
    for error, also, call in cases:
        with pytest.raises(error) as caught:
            call()
        assert isinstance(caught.value, ox_mkn.Error) and isinstance(caught.value, also)
    assert issubclass(ox_mkn.LibraryError, ox_mkn.Error) and issubclass(ox_mkn.LibraryError, RuntimeError)
    assert issubclass(ox_mkn.NoMemoryError, ox_mkn.Error) and issubclass(ox_mkn.NoMemoryError, MemoryError)


def test_the_version_is_written_once():
    """The installed package's metadata takes its version from ox_mkn.__version__."""
    from importlib import metadata

    try:
        installed = metadata.version("ox_mkn")
    except metadata.PackageNotFoundError:
        pytest.skip("ox_mkn is not installed (imported from the source tree)")
    assert installed == ox_mkn.__version__


def raised(call):
    try:
        call()
    except ox_mkn.Error as error:
        return error
    raise AssertionError("no error")


def test_every_error_pickles_with_its_class_message_and_fields(tmp_path):
    """An error raised in a worker process reaches the client as itself:
    the same class (so except BadDataError / ValueError still catch it), the
    same message and every field, the file's path among them."""
    import pickle

    damaged = tmp_path / "damaged.mknt"
    damaged.write_bytes(bad_blob("record overrun", "host"))
    store = ox_mkn.Store(64, 0)
    store.add(1, [1, 2], format="s16", key=bytes(range(16)))
    errors = [
        raised(lambda: ox_mkn.Blob.open(damaged)),
        raised(lambda: ox_mkn.Blob(b"MKNT")),
        raised(lambda: store.add(2, bytes(200))),
        raised(lambda: store.blob().read_record("s16", 9)),
        raised(lambda: store.blob().find(1).values()),
        raised(lambda: ox_mkn.Store(-1)),
        raised(lambda: store.add("x", [1], format="s16")),
        raised(lambda: pickle.dumps(store)),
        ox_mkn.NoMemoryError(ox_mkn._abi.NO_MEMORY, "ox_mkn_no_memory", "no room to copy"),
        ox_mkn.LibraryError("libox_mkn.so.1 is older than 1.2.0"),
    ]
    kinds = {type(e) for e in errors}
    assert kinds >= {ox_mkn.BadDataError, ox_mkn.NoRoomError, ox_mkn.BadArgumentError, ox_mkn.ScrambledError,
                     ox_mkn.BadValueError, ox_mkn.BadTypeError, ox_mkn.NotPicklableError}
    for error in errors:
        copy = pickle.loads(pickle.dumps(error))
        assert type(copy) is type(error)
        assert str(copy) == str(error) and copy.args == error.args
        assert vars(copy) == vars(error)
    opened = errors[0]
    assert opened.path == str(damaged) and str(opened).startswith(f"ox_mkn_bad_data: {damaged}: ")
    assert (opened.problem, opened.offset) == (ox_mkn.Problem.overrun, 24)
    assert errors[2].needed == 208 and errors[2].room is not None
    assert errors[1].path is None and not str(errors[1]).startswith("None")

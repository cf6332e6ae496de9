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


def with_size(data, size):
    data[4:8] = struct.pack("=I", size)
    return data


def with_record_size(data, size):
    data[24:28] = struct.pack("=I", size)
    return data


BAD_BLOBS = {
    "empty": (bytearray(), "not a readable MKNT blob"),
    "short": (blob_bytes()[:20], "not a readable MKNT blob"),
    "wrong magic": (bytearray(b"MKNX") + blob_bytes()[4:], "wrong magic"),
    "unprintable magic": (bytearray(b"\x00\x01\x02\x03") + blob_bytes()[4:], "wrong magic"),
    "size past the end": (with_size(blob_bytes(), 200), "not a readable MKNT blob"),
    "size below the header": (with_size(blob_bytes(), 12), "less than the header"),
    "record overrun": (with_record_size(blob_bytes(), 90), "reaches past the end"),
    "record of size 0": (with_record_size(blob_bytes(), 0), "has size 0"),
    "undersized record": (with_record_size(blob_bytes(), 5), "smaller than its own 8-byte header"),
    "short tail": (with_size(blob_bytes() + bytes(4), len(blob_bytes()) + 4), "too few bytes"),
    "checksum": (blob_bytes()[:-1] + b"\x7f", "checksum"),
}


@pytest.mark.parametrize("case", sorted(BAD_BLOBS))
def test_bad_blobs_raise_bad_data(case):
    data, message = BAD_BLOBS[case]
    with pytest.raises(ox_mkn.BadDataError, match=message) as caught:
        ox_mkn.Blob(bytes(data))
    assert caught.value.name == "ox_mkn_bad_data" and caught.value.code == ox_mkn.BAD_DATA
    assert str(caught.value).startswith("ox_mkn_bad_data: ")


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
        with pytest.raises(error):
            call()
    with pytest.raises(ox_mkn.BadDataError) as caught:
        ox_mkn.change_byte_order(bytearray(b"MKNX") + bytes(40))
    assert caught.value.name == "ox_mkn_bad_data"
    with pytest.raises(ox_mkn.BadArgumentError):
        ox_mkn.change_byte_order(bytearray(b"MKNT"))
    with pytest.raises(ox_mkn.BadArgumentError):
        ox_mkn.Store.from_blob(b"MKNT")


FAKE_LIBRARIES = {
    "too old": ("unsigned ox_mkn_version(void) { return 10003; }", "is libox_mkn 1.0.3; this package needs 1.1.0 or later"),
    "without the walk": (
        "unsigned ox_mkn_version(void) { return 10100; }",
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
    assert ox_mkn.library_version() >= ox_mkn.MINIMUM_VERSION == 10100
    assert ox_mkn.result_name(ox_mkn.END) == "ox_mkn_end"


def test_library_beside_the_package_is_found(tmp_path):
    import shutil

    shutil.copytree(os.path.dirname(ox_mkn.__file__), tmp_path / "ox_mkn")
    shutil.copy(ox_mkn.library_path(), tmp_path / "ox_mkn" / "libox_mkn.so.1")
    env = {k: v for k, v in os.environ.items() if k != "OX_MKN_LIBRARY"}
    env["PYTHONPATH"] = str(tmp_path)
    done = subprocess.run(
        [sys.executable, "-c", "import ox_mkn; print(ox_mkn.library_path())"], env=env, capture_output=True, text=True
    )
    assert done.stdout.strip() == str(tmp_path / "ox_mkn" / "libox_mkn.so.1"), done.stderr

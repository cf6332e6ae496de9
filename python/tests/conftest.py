"""Shared fixtures: the mknt tool (the C side of every comparison), the demo
blob it writes, and blobs built through the library's own store."""

import json
import os
import pathlib
import random
import shutil
import subprocess

import pytest

import ox_mkn


def pytest_configure(config):
    config.addinivalue_line("markers", "numpy: needs numpy (skipped when OX_MKN_NO_NUMPY=1 hides it)")
    config.addinivalue_line("markers", "cluster: starts a dask.distributed LocalCluster (a few seconds)")


def pytest_collection_modifyitems(config, items):
    if ox_mkn.has_numpy():
        return
    skip = pytest.mark.skip(reason="numpy hidden or not installed")
    for item in items:
        if "numpy" in item.keywords:
            item.add_marker(skip)


def tool_candidates():
    """Where mknt is looked for when MKNT is not set, as the package looks
    for its library: the tool of the build tree the loaded library comes
    from (build/PRESET/tools/mknt beside build/PRESET/libox_mkn.so.1), the
    source tree's build/dev, then PATH."""
    found = []
    library = ox_mkn.library_path()
    if os.sep in library:
        found.append(pathlib.Path(library).resolve().parent / "tools" / "mknt")
    root = pathlib.Path(__file__).resolve().parent.parent.parent
    if (root / "include" / "ox_mkn.h").is_file():
        found.append(root / "build" / "dev" / "tools" / "mknt")
    on_path = shutil.which("mknt")
    if on_path:
        found.append(pathlib.Path(on_path))
    return found


@pytest.fixture(scope="session")
def mknt_path():
    explicit = os.environ.get("MKNT")
    if explicit:
        return explicit
    candidates = tool_candidates()
    for path in candidates:
        if path.is_file() and os.access(path, os.X_OK):
            return str(path)
    pytest.skip(
        "no mknt tool found: set MKNT to the mknt of the build under test (looked at "
        + ", ".join(map(str, candidates)) + " and on PATH)"
    )


@pytest.fixture(scope="session")
def mknt(mknt_path):
    """Runs mknt; returns its standard output (bytes), or raises with its stderr."""

    def run(*args, stdin=None, status=0):
        done = subprocess.run([mknt_path, *map(str, args)], input=stdin, capture_output=True)
        assert done.returncode == status, done.stderr.decode()
        return done.stdout

    return run


@pytest.fixture(scope="session")
def mknt_json(mknt):
    return lambda *args, stdin=None: json.loads(mknt("json", *args, stdin=stdin))


@pytest.fixture(scope="session")
def demo(mknt, tmp_path_factory):
    """mknt demo's files: demo.mknt, names.h and demo.key."""
    d = tmp_path_factory.mktemp("demo")
    mknt("demo", "--dir", d)
    return d


# Formats with an element type, and two ids without one.
FORMATS = [f for f in ox_mkn.Format] + [11, 200]


def random_values(rng, fmt, count):
    if fmt == ox_mkn.Format.char:
        return bytes(rng.randrange(256) for _ in range(count))
    size = ox_mkn.element_size(fmt)
    if fmt in (ox_mkn.Format.f32, ox_mkn.Format.f64):
        return [rng.choice([0.0, -0.0, 1.5, -1e-3, 3.25e10, rng.uniform(-1e6, 1e6)]) for _ in range(count)]
    signed = fmt in (1, 3, 5, 7, 17, 19)
    lo, hi = (-(1 << (8 * size - 1)), (1 << (8 * size - 1)) - 1) if signed else (0, (1 << (8 * size)) - 1)
    return [rng.choice([lo, hi, 0, rng.randint(lo, hi)]) for _ in range(count)]


KEYS = [bytes(range(16)), bytes.fromhex("3a915c07e248bd1670c92f84d36b05fe")]


def random_store(seed):
    """A store filled at random through the library's own builder: both
    sections, every format, some records scrambled, some replaced or deleted."""
    rng = random.Random(seed)
    store = ox_mkn.Store(rng.choice([64, 200, 700]), rng.choice([0, 48, 400]))
    added = []
    for _ in range(rng.randrange(1, 24)):
        fmt = rng.choice(FORMATS)
        name = rng.choice([rng.randrange(1, 8), rng.randrange(0x10000)])
        section = rng.choice([1, 2])
        key = rng.choice([None, None, *KEYS])
        try:
            store.add(name, random_values(rng, fmt, rng.randrange(0, 9)), format=fmt, section=section, key=key)
            added.append((fmt, name, section))
        except ox_mkn.NoRoomError:
            pass
        if added and rng.random() < 0.15:
            fmt, name, section = added.pop(rng.randrange(len(added)))
            try:
                store.delete(name, fmt, section=section)
            except ox_mkn.BadArgumentError:
                pass  # already replaced out of that section by a record that did not fit
    return store

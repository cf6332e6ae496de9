#!/usr/bin/python3
"""Reading a blob from Python, against numpy on the same bytes (a
measurement, not a test: nothing here asserts a time).

    OX_MKN_LIBRARY=build/bench/libox_mkn.so.1 PYTHONPATH=python bench/python_read_bench.py

A store's blob of RECORDS records of 16 f32 (the shape the figures in
bench/README.md are for), in a file:
  baseline       numpy.frombuffer of the records as a structured array (an
                 8-byte header and 16 f32 each) and a copy of their values
                 into one (RECORDS, 16) array: what reading all values costs
                 when the layout is known in advance;
  open+walk      Blob.open: inspection and the batched record walk;
  open+arrays    Blob.open and blob.arrays(): every value, in 2-D arrays;
  open+records   Blob.open and a Record object for every record;
  open+values    Blob.open and values() of every record, one at a time;
  lookup         blob[name_id] once the name index is built (and its build);
and a blob of the other byte order at the start of a large file: the time
and the peak of Python's allocations to open it.
"""

import argparse
import os
import pathlib
import tempfile
import time
import tracemalloc

import numpy as np

import ox_mkn


def best(fn, repeat, number=1):
    """The best of repeat runs of number calls, seconds per call."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        for _ in range(number):
            fn()
        times.append((time.perf_counter() - start) / number)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--records", type=int, default=20000)
    parser.add_argument("--repeat", type=int, default=15)
    parser.add_argument("--large", type=int, default=1 << 30, help="bytes of the large file (sparse)")
    args = parser.parse_args()
    n = args.records
    rng = np.random.default_rng(1)
    store = ox_mkn.Store(n * 72 + 64, 0)
    for i in range(n):
        store.add(i, rng.standard_normal(16).astype(np.float32))
    data = bytes(store.prepare())
    tmp = pathlib.Path(tempfile.mkdtemp())
    path = tmp / "records.mknt"
    path.write_bytes(data)
    payload = data[ox_mkn.BLOB_HEADER_SIZE :]
    layout = np.dtype([("header", "V8"), ("values", "=f4", (16,))])

    def baseline():
        rows = np.frombuffer(payload, dtype=layout, count=n)
        return np.array(rows["values"])

    def open_walk():
        with ox_mkn.Blob.open(path) as blob:
            return len(blob)

    def open_arrays():
        with ox_mkn.Blob.open(path) as blob:
            return blob.arrays()[(ox_mkn.Format.f32, 16)].values

    def open_records():
        with ox_mkn.Blob.open(path) as blob:
            return blob.records

    def open_values():
        blob = ox_mkn.Blob.open(path)
        return [r.values() for r in blob]

    assert np.array_equal(open_arrays(), baseline())
    base = best(baseline, args.repeat, 10)
    print(f"{n} records of 16 f32 ({len(data)} bytes), best of {args.repeat}")
    print(f"  {'baseline':14} {base * 1e3:9.3f} ms")
    for label, fn, repeat in (
        ("open+walk", open_walk, args.repeat),
        ("open+arrays", open_arrays, args.repeat),
        ("open+records", open_records, args.repeat),
        ("open+values", open_values, max(3, args.repeat // 3)),
    ):
        t = best(fn, repeat)
        print(f"  {label:14} {t * 1e3:9.3f} ms  {t / base:7.1f} x baseline")

    blob = ox_mkn.Blob.open(path)
    ids = rng.integers(0, n, 1000).tolist()
    build = best(lambda: (setattr(blob, "_lookup", None), blob[0]), 5)
    per = best(lambda: [blob[i] for i in ids], 5) / len(ids)
    print(f"  {'lookup':14} {per * 1e6:9.3f} us a lookup (the index built in {build * 1e3:.2f} ms)")
    blob.close()

    small = ox_mkn.Store(16, 0)
    small.add(1, b"x", format="u8")
    swapped = bytes(ox_mkn.swap_byte_order(small.prepare()))
    large = tmp / "large.bin"
    with open(large, "wb") as f:
        f.write(swapped)
        f.truncate(args.large)
    tracemalloc.start()
    start = time.perf_counter()
    with ox_mkn.Blob.open(large) as blob:
        assert blob.byte_order == "opposite"
    took = time.perf_counter() - start
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    print(f"a {len(swapped)}-byte blob of the other byte order at the start of a {args.large >> 20} MiB file: "
          f"{took * 1e3:.3f} ms, peak {peak / 1024:.1f} KiB allocated")
    os.remove(large)
    os.remove(path)
    os.rmdir(tmp)


if __name__ == "__main__":
    main()

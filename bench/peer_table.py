#!/usr/bin/env python3
"""The ratio table of peer_bench: the JSON of one or more runs in, Markdown out.

    peer_table.py run1.json [run2.json ...]

Within each run every figure is the median wall-clock time of that run's
repetitions, and each ratio is taken inside the run (peer time / library
time: above 1, the library is faster).  Across runs the table gives the
median ratio and, with more than one run, the range (lowest to highest).
A peer missing from a run (not built) shows as "-".
"""
import json
import statistics
import sys

COUNTS = (200, 2000, 20000)
PEERS = (("flatbuffers", "FlatBuffers"), ("capnp", "Cap'n Proto"),
         ("protobuf", "protobuf"), ("msgpack", "msgpack-c"))
JOBS = (("build", "build and prepare"), ("read", "read every value"),
        ("round_trip", "round trip"))
# The library's readers, each against the FlatBuffers read.
READERS = (("library_read", "batched walk (C)"), ("view_read", "blob_view"),
           ("view_read_range_for", "blob_view, range-for"),
           ("library_read_steps", "one record a call (C)"))


def medians(path):
    """Median seconds per iteration of each benchmark/N in one run."""
    with open(path) as f:
        data = json.load(f)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    out = {}
    for b in data["benchmarks"]:
        single = b.get("run_type") == "iteration" and b.get("repetitions", 1) <= 1
        median = b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median"
        if not (single or median) or b.get("error_occurred"):
            continue
        name = b["run_name"].split("/repeats:")[0]
        out[name] = b["real_time"] * scale[b["time_unit"]]
    return out


def key(function, n):
    return f"BM_{function}/N:{n}"


def summary(values, digits=2):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    mid = f"{statistics.median(values):.{digits}f}"
    if len(values) == 1:
        return mid
    return f"{mid} ({min(values):.{digits}f}–{max(values):.{digits}f})"


def ratio(run, a, b):
    return run[a] / run[b] if a in run and b in run and run[b] > 0 else None


def main(paths):
    runs = [medians(p) for p in paths]
    print(f"Median of {len(runs)} run(s), range in brackets; ratios inside each run, "
          "peer / library (above 1: the library is faster).\n")
    print("| N | job | library (us) | " + " | ".join(f"x {t}" for _, t in PEERS) + " |")
    print("|---|---|---|" + "---|" * len(PEERS))
    for n in COUNTS:
        for job, title in JOBS:
            lib = key(f"library_{job}", n)
            us = summary([r[lib] * 1e6 if lib in r else None for r in runs], 1)
            cells = [summary([ratio(r, key(f"{p}_{job}", n), lib) for r in runs])
                     for p, _ in PEERS]
            print(f"| {n} | {title} | {us} | " + " | ".join(cells) + " |")

    print("\n| N | reader | us | x FlatBuffers | / (memcpy + plain sum) |")
    print("|---|---|---|---|---|")
    for n in COUNTS:
        for function, title in READERS:
            k = key(function, n)
            us = summary([r[k] * 1e6 if k in r else None for r in runs], 1)
            x_fb = summary([ratio(r, key("flatbuffers_read", n), k) for r in runs])
            floor = []
            for r in runs:
                m, s = key("memcpy", n), key("plain_sum", n)
                floor.append(r[k] / (r[m] + r[s]) if k in r and m in r and s in r else None)
            print(f"| {n} | {title} | {us} | {x_fb} | {summary(floor)} |")

    print("\n| N | memcpy (us) | plain sum (us) |")
    print("|---|---|---|")
    for n in COUNTS:
        cells = [summary([r[key(f, n)] * 1e6 if key(f, n) in r else None for r in runs], 2)
                 for f in ("memcpy", "plain_sum")]
        print(f"| {n} | " + " | ".join(cells) + " |")

    small, large = COUNTS[0], COUNTS[-1]
    print(f"\n| job | library per record at {large} / at {small} |")
    print("|---|---|")
    for job, title in JOBS:
        f = f"library_{job}"
        growth = [ratio(r, key(f, large), key(f, small)) for r in runs]
        growth = [g * small / large if g is not None else None for g in growth]
        print(f"| {title} | {summary(growth)} |")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])

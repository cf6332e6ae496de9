#!/usr/bin/python3
"""Reading a fleet's blob files with ox_mkn.dask on 1, 2 and 4 worker
processes (a measurement, not a test: nothing here asserts a time).

    OX_MKN_LIBRARY=build/bench/libox_mkn.so.1 PYTHONPATH=python \\
        taskset -c 5-9 /usr/bin/python3 bench/dask_read_bench.py --worker-cpus 6-9

Needs numpy, pandas, dask and dask.distributed (Debian: python3-numpy,
python3-pandas, python3-dask, python3-distributed).

The corpus: --files files in folders of 100, 52,457 bytes each (1000.5 MiB
at 20,000 files, the default), each one blob of a store: 36 records of 360 f32,
two of 64 s16, a char label and a u32, made from 64 templates of random
values.  Written once into a temporary folder (or --corpus, kept), read from
the page cache.

For each worker count, a dask.distributed LocalCluster of that many worker
processes (one thread each) on 127.0.0.1 is started, warmed by reading one
file in every worker, and then the whole corpus is read with
ox_mkn.dask.read_blobs(glob, files_per_partition=P) and reduced in each
partition to rows, values and the sum of the f32 values per format (every
value is read; only the small sums travel).  Printed: the wall time of the
read, its ratio to one worker's, the CPU time the workers spent on it and
its share of their cores over that wall time (what the other load on the
cores left them, less the scheduler's waits), and each worker's memory from
/proc/self/status read inside it: its resident size after the warm-up
(the interpreter, numpy, pandas, dask) and its peak (VmHWM) after the read.
A worker holds one partition at a time, so the peak above the warm-up
follows P times the file size, not the corpus.

The processes inherit this one's CPU affinity: run it under taskset on
cores of its own; with --worker-cpus the workers move to some of them and
leave the rest to the scheduler and this client.  The load average and the cores' busy share just before each run
are printed beside the figures.
"""

import argparse
import glob
import os
import pathlib
import shutil
import tempfile
import time

import numpy as np

import ox_mkn

FILES_PER_FOLDER = 100


def make_templates(count, seed):
    """count blobs of the corpus's layout, of random values."""
    rng = np.random.default_rng(seed)
    blobs = []
    for t in range(count):
        store = ox_mkn.Store(64 << 10, 0)
        for i in range(36):
            store.add(100 + i, rng.standard_normal(360).astype(np.float32))
        store.add(200, rng.integers(-3000, 3000, 64).astype(np.int16))
        store.add(201, rng.integers(-3000, 3000, 64).astype(np.int16))
        store.add(300, f"unit {t:04}")
        store.add(301, np.array([t], dtype=np.uint32))
        blobs.append(bytes(store.prepare()))
    return blobs


def write_corpus(root, files, seed=1):
    """files files under root/dNNN/, cycling through the templates; their
    total size in bytes."""
    templates = make_templates(64, seed)
    total = 0
    for i in range(files):
        folder = root / f"d{i // FILES_PER_FOLDER:03}"
        if i % FILES_PER_FOLDER == 0:
            folder.mkdir(parents=True, exist_ok=True)
        data = templates[i % len(templates)]
        (folder / f"r{i:06}.mknt").write_bytes(data)
        total += len(data)
    return total


def partition_summary(part):
    """Rows, values and the sum of the f32 values of one partition, per
    format: every value is looked at, and only this small frame leaves the
    worker."""
    import pandas as pd

    floats = part["format"] == "f32"
    values = part["values"][floats] if "values" in part else []
    f32_sum = float(sum(float(np.sum(v, dtype=np.float64)) for v in values))
    out = part.groupby("format", observed=True).agg(rows=("count", "size"), elements=("count", "sum"))
    out["f32_sum"] = 0.0
    if "f32" in out.index:
        out.loc["f32", "f32_sum"] = f32_sum
    return pd.DataFrame(out).reset_index()


def usage():
    """This process's resident size and its peak, KiB (from /proc), and
    the CPU seconds it has used."""
    fields = {}
    with open("/proc/self/status") as f:
        for line in f:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                fields[name] = int(value.split()[0])
    times = os.times()
    return fields["VmRSS"], fields["VmHWM"], times.user + times.system


def warm(path, cpus):
    """Reads one file in a worker: the imports and the library loaded;
    with cpus, the worker moves to those cores first."""
    if cpus:
        os.sched_setaffinity(0, cpus)
    return len(ox_mkn.frame([path]))


def busy_share(cpus, seconds=2.0):
    """The share of the given cores' time spent busy over a short sample
    (all processes on them, this one barely), from /proc/stat."""

    def sample():
        out = {}
        with open("/proc/stat") as f:
            for line in f:
                if line.startswith("cpu") and line[3].isdigit():
                    parts = line.split()
                    n = int(parts[0][3:])
                    values = [int(v) for v in parts[1:]]
                    out[n] = (sum(values), values[3] + values[4])  # total, idle + iowait
        return out

    a = sample()
    time.sleep(seconds)
    b = sample()
    total = sum(b[c][0] - a[c][0] for c in cpus)
    idle = sum(b[c][1] - a[c][1] for c in cpus)
    return 1 - idle / total if total else 0.0


#: What each read asks of read_blobs: everything; two columns and no
#: values (nothing decoded); the s16 records only, with their values
#: (the others' headers judged, their values never decoded).
READS = {
    "full": {},
    "columns": {"columns": ["format", "count"]},
    "filter": {"filters": [("format", "==", "s16")]},
}


def run(workers, pattern, files_per_partition, one_file, worker_cpus, reads=("full",)):
    """Each read on one cluster of that many workers: (read, time, workers'
    CPU, partitions, sums, resident sizes, peaks) for each."""
    import distributed
    import ox_mkn.dask

    cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None, memory_limit=0, silence_logs=40)
    client = distributed.Client(cluster)
    results = []
    try:
        client.run(warm, one_file, worker_cpus)
        for read in reads:
            before = client.run(usage)
            start = time.perf_counter()
            df = ox_mkn.dask.read_blobs(pattern, files_per_partition=files_per_partition, **READS[read])
            meta = partition_summary(ox_mkn.frame([], **READS[read]))
            summary = df.map_partitions(partition_summary, meta=meta).compute()
            took = time.perf_counter() - start
            after = client.run(usage)
            totals = summary.groupby("format").sum(numeric_only=True)
            rss = [before[w][0] for w in sorted(before)]
            peak = [after[w][1] for w in sorted(after)]
            cpu = sum(after[w][2] - before[w][2] for w in after)
            results.append((read, took, cpu, df.npartitions, totals, rss, peak))
    finally:
        client.close()
        cluster.close()
    return results


def cpu_list(text):
    """Cores as taskset -c writes them: 6-9,12."""
    out = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        out += range(int(first), int(last or first) + 1)
    return sorted(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--files-per-partition", type=int, default=256)
    parser.add_argument("--workers", default="1,2,4", help="worker counts, comma-separated")
    parser.add_argument("--worker-cpus", help="cores for the workers alone (as taskset -c takes them, 6-9), "
                        "the scheduler and this client keeping the rest of this process's")
    parser.add_argument("--corpus", type=pathlib.Path, help="a folder to write the corpus into and keep")
    parser.add_argument("--reads", default="full", help="reads, comma-separated, of " + ", ".join(READS)
                        + ": all columns; columns=[format, count]; filters=[(format, ==, s16)]")
    args = parser.parse_args()
    cpus = sorted(os.sched_getaffinity(0))
    worker_cpus = cpu_list(args.worker_cpus) if args.worker_cpus else None
    counts = [int(w) for w in args.workers.split(",")]

    root = args.corpus or pathlib.Path(tempfile.mkdtemp(prefix="ox_mkn_dask_bench."))
    start = time.perf_counter()
    existing = sorted(glob.glob(str(root / "d*" / "*.mknt")))
    if len(existing) == args.files:
        total = sum(os.path.getsize(p) for p in existing)
    else:
        shutil.rmtree(root, ignore_errors=True)
        root.mkdir(parents=True)
        total = write_corpus(root, args.files)
    pattern = str(root / "d*" / "*.mknt")
    one_file = str(root / "d000" / "r000000.mknt")
    print(f"corpus: {args.files} files, {total / (1 << 20):.1f} MiB in {root} "
          f"(ready in {time.perf_counter() - start:.1f} s); {args.files_per_partition} files a partition "
          f"({args.files_per_partition * total / args.files / (1 << 20):.1f} MiB)")
    print(f"cores {','.join(map(str, cpus))} of {os.cpu_count()}"
          + (f", the workers on {','.join(map(str, worker_cpus))}" if worker_cpus else ""))
    reads = args.reads.split(",")
    print(f"{'workers':>7} {'read':>8} {'time s':>8} {'x 1':>6} {'cpu s':>7} {'use':>5} {'load':>6} {'busy':>6} {'rss MiB':>9} {'peak MiB':>9}"
          f" {'peak-rss':>9}  partitions")
    base = {}
    reference = {}
    try:
        for workers in counts:
            share = busy_share(worker_cpus or cpus)
            load = os.getloadavg()[0]
            for read, took, cpu, partitions, totals, rss, peak in run(workers, pattern, args.files_per_partition,
                                                                      one_file, worker_cpus, reads):
                if read not in reference:
                    reference[read] = totals
                elif not totals.equals(reference[read]):
                    raise SystemExit(f"{workers} workers read other sums than {counts[0]}:\n{totals}\n{reference[read]}")
                base.setdefault(read, took)
                growth = max(p - r for p, r in zip(peak, rss))
                print(f"{workers:7} {read:>8} {took:8.2f} {base[read] / took:6.2f} {cpu:7.2f} {cpu / (workers * took) * 100:4.0f}% {load:6.1f} {share * 100:5.0f}% "
                      f"{max(rss) / 1024:9.0f} {max(peak) / 1024:9.0f} {growth / 1024:9.0f}  {partitions}")
        for read, totals in reference.items():
            print(f"{read}: rows and elements per format:", ", ".join(
                f"{fmt} {int(r.rows)} / {int(r.elements)}" for fmt, r in totals.iterrows()))
    finally:
        if args.corpus is None:
            shutil.rmtree(root)


if __name__ == "__main__":
    main()

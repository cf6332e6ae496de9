#!/bin/sh
# Runs peer_bench several times on pinned cores and prints the ratio table
# with the median and range of the runs (bench/peer_table.py).
#   bench/peer_runs.sh [RUNS [CORES [BENCH]]]
# RUNS defaults to 5, CORES (taskset -c) to 0,1, BENCH to build/bench/bench/peer_bench.
# Each run's JSON is kept in build/bench/bench-results/peer-N.json.
set -eu
runs=${1:-5}
cores=${2:-0,1}
bench=${3:-build/bench/bench/peer_bench}
out=$(dirname "$bench")/../bench-results
mkdir -p "$out"
files=
i=1
while [ "$i" -le "$runs" ]; do
    taskset -c "$cores" "$bench" --benchmark_out="$out/peer-$i.json" --benchmark_out_format=json \
        >/dev/null
    files="$files $out/peer-$i.json"
    i=$((i + 1))
done
# shellcheck disable=SC2086
python3 "$(dirname "$0")/peer_table.py" $files

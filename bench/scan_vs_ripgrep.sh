#!/usr/bin/env bash
# Times `mknt scan FILE` against `rg -c --binary -F MKNT FILE` (Debian's
# ripgrep) on one file of random bytes with a few blobs in it, both pinned
# to the same core, with hyperfine (Debian's hyperfine), and prints the
# table with each one's throughput.  The file is written to a temporary
# folder first and read once before the timed runs, so both read it from
# the page cache.
#
#   bench/scan_vs_ripgrep.sh [MKNT] [MIB] [CPU]
#
# MKNT: the tool (default build/bench/tools/mknt, from
# `cmake --preset bench && cmake --build --preset bench`); MIB: the file's
# size (default 512); CPU: the core to pin both to (default 2).  RUNS sets
# the timed runs of each (default 10).
set -euo pipefail
mknt=${1:-build/bench/tools/mknt}
mib=${2:-512}
cpu=${3:-2}
runs=${RUNS:-10}
for tool in hyperfine rg taskset python3; do
    command -v "$tool" >/dev/null || { echo "scan_vs_ripgrep: $tool is not installed" >&2; exit 2; }
done
[ -x "$mknt" ] || { echo "scan_vs_ripgrep: no tool at $mknt (build the bench preset)" >&2; exit 2; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file=$dir/random-with-blobs.bin
"$mknt" demo --dir "$dir/demo" >/dev/null
blob=$dir/demo/demo.mknt
head -c $((mib << 20)) /dev/urandom >"$file"
# Eight copies of the demo blob at odd offsets, spread over the file.
for i in 1 2 3 4 5 6 7 8; do
    dd if="$blob" of="$file" bs=1 seek=$((i * (mib << 20) / 10 + 3)) conv=notrunc status=none
done
echo "file: $mib MiB of random bytes with 8 blobs of $(stat -c %s "$blob") bytes; core $cpu"
echo "mknt scan finds $("$mknt" scan "$file" | grep -c .) lines; rg counts $(rg -c --binary -F MKNT "$file") lines"

hyperfine --shell=none --warmup 2 --runs "$runs" --style basic \
    --export-json "$dir/times.json" \
    -n "mknt scan" "taskset -c $cpu $mknt scan $file" \
    -n "rg -c --binary -F MKNT" "taskset -c $cpu rg -c --binary -F MKNT $file" >/dev/null

python3 - "$dir/times.json" "$((mib << 20))" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
size = int(sys.argv[2])
print("\n| command | wall, median | min | max | GB/s (median wall) | user, mean | sys, mean |")
print("|---|---|---|---|---|---|---|")
for r in results:
    times = sorted(r["times"])
    median = r["median"]
    user, system = r["user"], r["system"]  # means
    print(f"| `{r['command']}` | {median * 1e3:.0f} ms | {times[0] * 1e3:.0f} ms |"
          f" {times[-1] * 1e3:.0f} ms | {size / median / 1e9:.2f} | {user * 1e3:.0f} ms |"
          f" {system * 1e3:.0f} ms |")
if len(results) == 2:
    print(f"\nmknt scan / rg, median time: {results[0]['median'] / results[1]['median']:.2f}")
EOF

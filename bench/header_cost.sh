#!/usr/bin/env bash
# What including the C++ layer costs a translation unit: an otherwise empty
# file that includes one header, compiled (-c, no optimisation, C++20) by g++
# and clang++ RUNS times each, with the median and the range of the
# compiler's processor time (user + system, which other work on the machine
# disturbs less than the wall time), and the preprocessed lines.  A peer's main header is measured the
# same way when its Debian package is installed (FlatBuffers from
# libflatbuffers-dev).  Timings depend on the machine's load: run it on an
# idle machine, and compare figures of one run only.
#   bench/header_cost.sh [RUNS] [INCLUDE_DIR]   (defaults: 9, this tree's include/)
set -euo pipefail
runs=${1:-9}
root=$(cd "$(dirname "$0")/.." && pwd)
include=${2:-$root/include}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name|include line|extra flags
subjects=("ox_mkn.hpp|#include <ox_mkn.hpp>|-I$include"
          "ox_mkn.h|#include <ox_mkn.h>|-I$include"
          "standard headers of ox_mkn.hpp|STD|")
[ -e /usr/include/flatbuffers/flatbuffers.h ] &&
  subjects+=("flatbuffers/flatbuffers.h|#include <flatbuffers/flatbuffers.h>|")

# The standard headers ox_mkn.hpp always includes (its first block of
# them), alone.
std_lines=$(sed -n '/^#include <array>$/,/^#include <vector>$/p' "$include/ox_mkn.hpp" | grep '^#include <')

median_of() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f %.3f %.3f", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

printf '%-10s %-32s %8s %8s %8s %8s\n' compiler header median min max lines
for compiler in g++ clang++; do
  command -v "$compiler" >/dev/null || continue
  for subject in "${subjects[@]}"; do
    IFS='|' read -r name line flags <<<"$subject"
    if [ "$line" = STD ]; then printf '%s\n' "$std_lines" >"$work/tu.cpp"; else echo "$line" >"$work/tu.cpp"; fi
    # shellcheck disable=SC2086 # flags is one option or none
    lines=$("$compiler" -std=c++20 $flags -E "$work/tu.cpp" | wc -l)
    times=$(for _ in $(seq "$runs"); do
      # shellcheck disable=SC2086
      TIMEFORMAT='%3U + %3S'
      { time "$compiler" -std=c++20 $flags -c "$work/tu.cpp" -o "$work/tu.o"; } 2>&1 | bc
    done | median_of)
    read -r med lo hi <<<"$times"
    printf '%-10s %-32s %8s %8s %8s %8s\n' "$compiler" "$name" "$med" "$lo" "$hi" "$lines"
  done
done

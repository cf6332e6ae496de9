# Every libFuzzer target (fuzz/) for a bounded time from its generated seed
# corpus, with AddressSanitizer and UndefinedBehaviorSanitizer; any finding
# (crash, failed oracle, leak, timeout) fails the stage.
#   FUZZ_SECONDS   time per target (default 20)
#   FUZZ_PARALLEL  targets run at once (default 2)
set -euo pipefail
seconds=${FUZZ_SECONDS:-20}
parallel=${FUZZ_PARALLEL:-2}
cmake --preset fuzz
cmake --build --preset fuzz -j "${JOBS:-$(nproc)}"
build=build/fuzz
rm -rf "$build/seeds" "$build/corpus" "$build/artifacts" "$build/logs"
mkdir -p "$build/corpus" "$build/artifacts" "$build/logs"
"$build/fuzz/fuzz_make_seeds" "$build/seeds"

# Seeds: the library's targets' are written by fuzz_make_seeds, the tool's
# readers' and c_constant's are checked in (fuzz/tool_seeds/<target>/).
run_target() {
    local name=$1
    local -a seeds=()
    for dir in "$build/seeds/$name" "fuzz/tool_seeds/$name"; do
        [ -d "$dir" ] && seeds+=("$dir")
    done
    mkdir -p "$build/corpus/$name"
    if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
        "$build/corpus/$name" "${seeds[@]}" >"$build/logs/$name.log" 2>&1; then
        echo "fuzz_$name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$name.log" |
            grep -o '[0-9]*$') executions, no finding"
    else
        echo "fuzz_$name: FINDING (log: $build/logs/$name.log)" >&2
        grep -E -A12 'check failed|ERROR|runtime error|Test unit written' "$build/logs/$name.log" | head -40 >&2
        return 1
    fi
}

failed=0
running=0
for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    run_target "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
[ "$failed" = 0 ] || { echo "fuzzing found a fault; inputs are in $build/artifacts" >&2; exit 1; }

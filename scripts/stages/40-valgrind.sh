# Every test that ctest knows in the native build, run under valgrind
# memcheck: any memory error or leak fails.  The list comes from ctest
# itself, so a test added anywhere is covered without touching this file.
# Tests that are scripts run their programs under memcheck too
# (--trace-children); system programs they call are not traced.
set -euo pipefail
build=build/dev
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$JOBS" >/dev/null
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# One line per test: name, working directory, environment and command, the
# fields and the words of the lists separated by control characters.  A
# test labelled no_memcheck is left out: the scan memory bound (a peak that
# valgrind's own memory fills) and the differential test, which runs
# the Python interpreter and thousands of runs of programs whose own tests
# run here.
ctest --test-dir "$build" --show-only=json-v1 | jq -r '
  .tests[]
  | select(((.properties // []) | map(select(.name == "LABELS"))[0].value // []) | index("no_memcheck") | not)
  | [
    .name,
    ((.properties // []) | map(select(.name == "WORKING_DIRECTORY"))[0].value // ""),
    ((.properties // []) | map(select(.name == "ENVIRONMENT"))[0].value // [] | join("\u001f")),
    (.command | join("\u001f"))
  ] | join("\u001e")' >"$logs/tests"
[ -s "$logs/tests" ] || { echo "ctest lists no test" >&2; exit 1; }

run_one() {
  local line name dir env cmd start=$SECONDS
  line=$(sed -n "$1p" "$logs/tests")
  IFS=$'\x1e' read -r name dir env cmd <<<"$line"
  local -a env_words cmd_words
  IFS=$'\x1f' read -r -a env_words <<<"$env"
  IFS=$'\x1f' read -r -a cmd_words <<<"$cmd"
  if (cd "${dir:-$build}" && env GTEST_BRIEF=1 "${env_words[@]}" \
      valgrind --quiet --error-exitcode=99 --leak-check=full \
        --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
        --trace-children=yes --trace-children-skip='/bin/*,/usr/bin/*,/usr/local/bin/*,*/python*' \
        "${cmd_words[@]}") >"$logs/$1.log" 2>&1; then
    echo "memcheck passed: $name ($((SECONDS - start)) s)"
  else
    echo "memcheck FAILED: $name"; cat "$logs/$1.log"; return 1
  fi
}
export -f run_one
export logs build
count=$(wc -l <"$logs/tests")
seq 1 "$count" | xargs -P "$JOBS" -I{} bash -c 'run_one {}'
echo "$count passed, 0 failed"

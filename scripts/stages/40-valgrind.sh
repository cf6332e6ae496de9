# The native test binaries under valgrind memcheck: any error or leak fails.
set -euo pipefail
cmake --build --preset dev -j "$JOBS" >/dev/null
memcheck() {
  valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible "$@"
}
memcheck build/dev/tests/ox_mkn_tests --gtest_brief=1
memcheck build/dev/tests/ox_mkn_c_api_test

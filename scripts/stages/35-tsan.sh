# The threads test under ThreadSanitizer (clang): many threads on one shared
# blob beside threads with contexts and blobs of their own.  The library, the
# test and GoogleTest are instrumented alike; any report is fatal.
set -euo pipefail
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:exitcode=66:second_deadlock_stack=1}
cmake --preset tsan
cmake --build --preset tsan -j "$JOBS" --target ox_mkn_threads_test
ctest --preset tsan -R '^threads$' --no-tests=error

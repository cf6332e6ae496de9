# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer; any
# report is fatal.
set -euo pipefail
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cmake --preset asan
cmake --build --preset asan -j "$JOBS"
ctest --preset asan -j "$JOBS"
# The Python package's thread races against this build: the library's ASan
# runtime preloaded into Debian's interpreter (which is not built with it),
# Python's allocations through malloc so that ASan sees them freed; leaks
# are the interpreter's, not checked.
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$ROOT/build/asan/CMakeCache.txt")
runtime=$("$compiler" -print-file-name=libasan.so)
[ -e "$runtime" ] || { echo "asan: no ASan runtime from $compiler ($runtime)" >&2; exit 1; }
(cd "$ROOT/python" && LD_PRELOAD=$runtime PYTHONMALLOC=malloc PYTHONDONTWRITEBYTECODE=1 \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 OX_MKN_LIBRARY=$ROOT/build/asan/libox_mkn.so.1 \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/test_threads.py)

# Line and branch coverage of the library's sources over the whole suite
# (gcc --coverage, gcovr), printed for reading; no percentage is enforced.
set -euo pipefail
cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "$JOBS"
cmake --build --preset coverage --target coverage_report

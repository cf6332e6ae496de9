# The native build: library, tests, examples and tools, warnings as errors.
set -euo pipefail
cmake --preset dev
cmake --build --preset dev -j "$JOBS"
ctest --preset dev -j "$JOBS"

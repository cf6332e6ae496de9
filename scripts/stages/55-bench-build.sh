# The benchmarks are measurements, not tests, and are not run here; building
# them keeps them from silently rotting.
set -euo pipefail
cmake --preset bench
cmake --build --preset bench -j "$JOBS"

# The whole test suite cross-compiled for aarch64 and run under qemu-user
# (64-bit ARM: the NEON kernels against the plain ones).
# Each test has a time limit (the test preset's), so that a program stuck under
# the emulator fails the stage instead of holding it.
set -euo pipefail
cmake --preset aarch64
cmake --build --preset aarch64 -j "$JOBS"
ctest --preset aarch64 -j "$JOBS"
# The Python package over the ARM build (its NEON kernels) with aarch64's
# own Python (fetched from Debian, not installed), with and without numpy.
scripts/python_emulated.sh aarch64

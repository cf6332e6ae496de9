# The whole test suite cross-compiled for s390x and run under qemu-user
# (a big-endian host: everything the header calls host order is big-endian).
# Each test has a time limit (the test preset's), so that a program stuck under
# the emulator fails the stage instead of holding it.
set -euo pipefail
cmake --preset s390x
cmake --build --preset s390x -j "$JOBS"
ctest --preset s390x -j "$JOBS"
# The Python package on the big-endian host: s390x's own Python (fetched from
# Debian, not installed) over build/s390x's library, with and without numpy.
scripts/python_emulated.sh s390x
# The conversion with the key between this machine's byte order and s390x's:
# the native tool against the emulated one, both ways.
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$JOBS" --target mknt >/dev/null
scripts/cross_host.sh build/dev/tools/mknt build/s390x/tools/tests/mknt-emulated

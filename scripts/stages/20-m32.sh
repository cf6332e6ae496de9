# The 32-bit x86 build, the library's first target.
set -euo pipefail
cmake --preset m32
cmake --build --preset m32 -j "$JOBS"
ctest --preset m32 -j "$JOBS"
file -L build/m32/libox_mkn.so | grep -q 'ELF 32-bit' || { echo "not a 32-bit build" >&2; exit 1; }

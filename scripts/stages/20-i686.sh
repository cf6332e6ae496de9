# The 32-bit x86 build, the library's first target, with Debian's i686 cross
# compiler (g++-multilib cannot be installed beside the other cross
# compilers).  Its programs run on this machine through the target's loader.
set -euo pipefail
cmake --preset i686
cmake --build --preset i686 -j "$JOBS"
ctest --preset i686 -j "$JOBS"
file -L build/i686/libox_mkn.so | grep -q 'ELF 32-bit LSB.*Intel 80386' ||
  { echo "not a 32-bit x86 build" >&2; exit 1; }

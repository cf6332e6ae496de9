# Installs the native build into a temporary prefix and builds two small
# consumers from scratch against it: one through the CMake package
# (find_package), one through pkg-config and a plain compiler call.  Both
# must build and run.  Only build/dev is used (and built when needed);
# everything else happens in a temporary directory.
set -euo pipefail
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$JOBS" >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
cmake --install build/dev --prefix "$prefix" >/dev/null

# What the prefix must hold.
libdir=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --variable=libdir ox_mkn)
version=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --modversion ox_mkn)
for file in include/ox_mkn.h include/ox_mkn.hpp include/ox_mkn_fmt.hpp bin/mknt share/man/man1/mknt.1 \
    share/ox_mkn/mknt.magic share/bash-completion/completions/mknt; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
for file in "libox_mkn.so.$version" libox_mkn.a cmake/ox_mkn/ox_mknConfig.cmake \
  cmake/ox_mkn/ox_mknConfigVersion.cmake pkgconfig/ox_mkn.pc; do
  [ -e "$libdir/$file" ] || { echo "not installed: $libdir/$file" >&2; exit 1; }
done
[ "$(readlink "$libdir/libox_mkn.so")" = libox_mkn.so.1 ] || { echo "bad libox_mkn.so link" >&2; exit 1; }
readelf -d "$libdir/libox_mkn.so.$version" | grep -q 'SONAME.*\[libox_mkn\.so\.1\]' ||
  { echo "libox_mkn.so.$version lacks the SONAME libox_mkn.so.1" >&2; exit 1; }
"$prefix/bin/mknt" --version
"$prefix/bin/mknt" demo --dir "$tmp/demo" >/dev/null

# The consumers' sources.
mkdir -p "$tmp/src"
cat >"$tmp/src/consumer.c" <<'C'
#include <ox_mkn.h>
#include <stdio.h>

int main(void) {
    const int16_t values[3] = {1, -2, 300};
    int16_t back[3] = {0, 0, 0};
    ox_mkn_record_header query = {sizeof back, ox_mkn_dfid_s16, 0, 7};
    ox_mkn_context *store = ox_mkn_init(0, 64, 0);
    ox_mkn_buffer blob;
    int ok;
    if (store == NULL || ox_mkn_add_record(store, ox_mkn_dfid_s16, 7, values, 3, NULL) != ox_mkn_ok)
        return 1;
    blob = ox_mkn_prepare(store, ox_mkn_section_1);
    ok = ox_mkn_is_valid(&blob, 0) && ox_mkn_get_record(&blob, NULL, &query, back) == ox_mkn_ok &&
         back[0] == 1 && back[1] == -2 && back[2] == 300;
    ox_mkn_uninit(store);
    printf("C consumer: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
C
cat >"$tmp/src/consumer.cpp" <<'CPP'
#include <ox_mkn.hpp>

#include <cstdio>

int main() {
    auto store = ox::mkn::store::create(64);
    const double values[2] = {0.5, -1.0};
    if (!store || store->add(3, values) != ox::mkn::errc::ok) return 1;
    const auto back = store->prepare().values<double>(3);
    const bool ok = back && back->size() == 2 && (*back)[1] == -1.0;
    std::printf("C++ consumer: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
CPP
# The C++ consumer states no language standard: ox_mkn::cxx brings C++20.
cat >"$tmp/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(ox_mkn_consumer C CXX)
find_package(ox_mkn 1.1 CONFIG REQUIRED)
add_executable(consumer_cpp consumer.cpp)
target_link_libraries(consumer_cpp PRIVATE ox_mkn::cxx)
add_executable(consumer_static consumer.c)
target_link_libraries(consumer_static PRIVATE ox_mkn::ox_mkn_static)
CMAKE

# The C library targets require no language standard of their users; only
# ox_mkn::cxx carries one.
targets=$libdir/cmake/ox_mkn/ox_mknTargets.cmake
featured=$(awk '/^set_target_properties\(/ { target = $1; sub(/.*\(/, "", target) }
  /INTERFACE_COMPILE_FEATURES/ { print target }' "$targets" | sort -u | tr '\n' ' ')
[ "$featured" = "ox_mkn::cxx " ] ||
  { echo "$targets: compile features on '$featured', expected on ox_mkn::cxx alone" >&2; exit 1; }

# find_package: the C++ layer over the shared library from C++, the static
# library from C.
cmake -S "$tmp/src" -B "$tmp/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$tmp/cmake-build" >/dev/null
"$tmp/cmake-build/consumer_cpp"
"$tmp/cmake-build/consumer_static"
# A version the package does not offer is refused.
sed -i 's/ox_mkn 1.1 CONFIG/ox_mkn 2.0 CONFIG/' "$tmp/src/CMakeLists.txt"
if cmake -S "$tmp/src" -B "$tmp/cmake-build-2" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  >/dev/null 2>&1; then
  echo "find_package(ox_mkn 2.0) accepted version 1" >&2
  exit 1
fi

# pkg-config and a plain compiler call.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o "$tmp/consumer_pc" "$tmp/src/consumer.c" \
  $(pkg-config --cflags --libs ox_mkn) -Wl,-rpath,"$libdir"
"$tmp/consumer_pc"
echo "installed and consumed from $prefix"

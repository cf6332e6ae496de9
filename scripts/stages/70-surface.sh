# The shared library's surface, native and in each cross build: it exports exactly the
# functions and tables that include/ox_mkn.h declares with OX_MKN_API (no C++
# symbol, nothing internal), none of its relocations names one of its own
# exports, and it needs nothing but the C runtime.
set -euo pipefail
header=include/ox_mkn.h
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Declared: the OX_MKN_API declarations (scripts/declared_exports.sh).
scripts/declared_exports.sh "$header" >"$work/declared"
[ -s "$work/declared" ] || { echo "no OX_MKN_API declaration found in $header" >&2; exit 1; }
echo "$header declares $(wc -l <"$work/declared") exported symbols"

status=0
for preset in dev i686 aarch64 s390x; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target ox_mkn -j "$JOBS" >/dev/null
  lib=build/$preset/libox_mkn.so
  nm -D --defined-only "$lib" | awk '{print $NF}' | sort -u >"$work/exported"
  if ! diff -u --label declared --label "exported by $lib" "$work/declared" "$work/exported"; then
    echo "$lib: exported symbols differ from the header's OX_MKN_API declarations" >&2
    status=1
  fi
  # The library never reaches one of its own exports through the dynamic
  # symbol table (a PLT or GOT entry): an application's symbol of the same
  # name would take its place.  Internal calls bind to hidden definitions.
  readelf -rW "$lib" | awk 'NF >= 5 && $1 ~ /^[0-9a-f]+$/ {print $5}' | sed 's/@.*//' | sort -u \
    >"$work/relocated"
  if comm -12 "$work/exported" "$work/relocated" | grep .; then
    echo "$lib: relocations name its own exports (listed above): an internal call or table" \
      "reference goes through an interposable symbol" >&2
    status=1
  fi
  readelf -d "$lib" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p' >"$work/needed"
  if grep -vE '^(libc\.so\.6|ld-linux[-a-z0-9_.]*\.so\.[0-9]+|ld64\.so\.[0-9]+)$' "$work/needed"; then
    echo "$lib: needs libraries beyond the C runtime (listed above)" >&2
    status=1
  fi
  echo "$lib: $(wc -l <"$work/exported") symbols exported, needs $(tr '\n' ' ' <"$work/needed")"
done
exit $status

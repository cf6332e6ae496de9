#!/usr/bin/env bash
# The conversion with the key between hosts of the two byte orders.  A blob
# with records scrambled under one key in every element width (and a plain
# one) is built by the mknt of one host, converted there with the key
# (swap --key-file), and read with the key by the mknt of the other host,
# which must get the values that were stored; then the other way round.
# The keyed conversion must also give, byte for byte, the blob the other
# host builds from the same document.  Without the key the conversion keeps
# the values of the plain and the 1-byte records only, and mknt warns.
#   scripts/cross_host.sh [NATIVE [FOREIGN]]
# NATIVE runs this machine's mknt (default build/dev/tools/mknt); FOREIGN
# runs the other order's (default: build/s390x's mknt under qemu-user).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
native=$(realpath "${1:-$ROOT/build/dev/tools/mknt}")
foreign=$(realpath "${2:-$ROOT/build/s390x/tools/tests/mknt-emulated}")
for tool in "$native" "$foreign"; do
  [ -x "$tool" ] || { echo "cross_host: no $tool (build it first)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
failed() {
  echo "cross_host: FAIL: $*" >&2
  failures=$((failures + 1))
}

# Widths 1 (u8, char), 2 (s16, u8q8), 4 (u32, f32), 8 (s64, f64), scrambled;
# an s16 stored plain.
cat >doc.json <<'EOF'
{"mknt_json": 1, "section1": {"records": [
  {"format": "u8", "name_id": 1, "scramble": true, "values": [1, 2, 250]},
  {"format": "char", "name_id": 2, "scramble": true, "values": "left"},
  {"format": "s16", "name_id": 3, "scramble": true, "values": [1, -2, 300]},
  {"format": "u8q8", "name_id": 4, "scramble": true, "values": [255.5, 0.25]},
  {"format": "u32", "name_id": 5, "scramble": true, "values": [20240611, 4294967295]},
  {"format": "f32", "name_id": 6, "scramble": true, "values": [21.5, -0.25]},
  {"format": "s64", "name_id": 7, "scramble": true, "values": [-3, 1099511627776]},
  {"format": "f64", "name_id": 8, "scramble": true, "values": [0.5, -1e300]},
  {"format": "s16", "name_id": 9, "values": [7, -7]}]}}
EOF
printf '00112233445566778899aabbccddeeff\n' >blob.key
# The values of each record as a document holds them.
values() { jq -c '[.section1.records[] | {name_id, values}]' "$1"; }
values doc.json >want.values
# The records whose values a conversion without the key keeps.
kept() { jq -c '[.[] | select(.name_id == 1 or .name_id == 2 or .name_id == 9)]' "$1"; }

# one_way FROM TO NAME: FROM builds the blob and converts it, TO reads it.
one_way() {
  local from=$1 to=$2 name=$3
  "$from" build doc.json -o "$name.mknt" --key-file blob.key
  "$from" check "$name.mknt" | grep -q ': valid: host byte order' || failed "$name: built blob"
  "$from" swap "$name.mknt" -o "$name.keyed.mknt" --key-file blob.key 2>swap.err
  grep -q 'converted with the key' swap.err || failed "$name: swap does not say it used the key"
  "$to" check "$name.keyed.mknt" | grep -q ': valid: host byte order' ||
    failed "$name: the other host does not take the converted blob as its own"
  "$to" json "$name.keyed.mknt" --key-file blob.key -o got.json
  values got.json >got.values
  cmp -s got.values want.values || { failed "$name: values read with the key on the other host"; diff want.values got.values; }
  "$from" dump "$name.mknt" --key-file blob.key >from.dump
  "$to" dump "$name.keyed.mknt" --key-file blob.key >to.dump
  cmp -s from.dump to.dump || { failed "$name: the hosts' dumps differ"; diff from.dump to.dump; }

  # Without the key: a warning, and the multi-byte scrambled records come
  # out wrong on the other host (the keystream ran over the other order's
  # bytes); the plain and the 1-byte ones do not.
  "$from" swap "$name.mknt" -o "$name.plain.mknt" 2>swap.err
  grep -q 'warning: 6 scrambled records with elements wider than one byte converted without the key' swap.err ||
    { failed "$name: swap without the key does not warn"; cat swap.err; }
  "$to" json "$name.plain.mknt" --key-file blob.key -o plain.json
  values plain.json >plain.values
  [ "$(kept plain.values)" = "$(kept want.values)" ] || failed "$name: plain or 1-byte records changed"
  local record
  for record in 3 4 5 6 7 8; do
    [ "$(jq -c ".[] | select(.name_id == $record)" plain.values)" != \
      "$(jq -c ".[] | select(.name_id == $record)" want.values)" ] ||
      failed "$name: record $record kept its values without the key"
  done
}
one_way "$native" "$foreign" native-to-foreign
one_way "$foreign" "$native" foreign-to-native
# Converted with the key, each host's blob is the one the other host builds.
cmp -s native-to-foreign.keyed.mknt foreign-to-native.mknt || failed "the keyed conversion of the native blob"
cmp -s foreign-to-native.keyed.mknt native-to-foreign.mknt || failed "the keyed conversion of the foreign blob"
# The two hosts are of opposite orders, or none of this means anything.
[ "$(head -c 4 native-to-foreign.mknt)" != "$(head -c 4 foreign-to-native.mknt)" ] ||
  failed "both hosts write the same byte order"

[ "$failures" = 0 ] || { echo "cross_host: $failures failure(s)" >&2; exit 1; }
echo "cross_host: the keyed conversion keeps every value in both directions ($(head -c 4 native-to-foreign.mknt) and $(head -c 4 foreign-to-native.mknt) hosts)"

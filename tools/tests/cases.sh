#!/usr/bin/env bash
# End-to-end cases for mknt: run the binary, compare its standard output,
# standard error and exit status with what is expected, and look at the
# files it leaves.  Expected output is in expected/; the blobs are made by
# `mknt demo` (built with the store) and damaged here.
#   bash cases.sh MKNT WORKDIR CASE
set -uo pipefail
mknt=$1
work=$2/$3
case_name=$3
expected=$(cd "$(dirname "$0")" && pwd)/expected
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
unset MKNT_KEY TMPDIR
# A sanitizer report must not pass for an expected exit status of 1.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=99
export UBSAN_OPTIONS=${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=99
failures=0

failed() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run STATUS ARGS...: runs mknt with ARGS, standard output to out, standard
# error to err, and checks the exit status.
run() {
  local want=$1 got=0
  shift
  "$mknt" "$@" >out 2>err || got=$?
  [ "$got" = "$want" ] || { failed "mknt $*: exit status $got, expected $want"; cat err; }
}
# same FILE WANT: FILE's bytes equal WANT's.
same() {
  cmp -s "$1" "$2" || { failed "$1 differs from $2"; diff -u "$2" "$1" | head -40; }
}
out_is() { same out "$(expected_file "$1")"; }
err_is() { same err "$(expected_file "$1")"; }
err_says() {
  printf '%s\n' "$1" >want.err
  same err want.err
}
no_err() { [ ! -s err ] || { failed "unexpected standard error"; cat err; }; }
no_out() { [ ! -s out ] || failed "unexpected standard output"; }
absent() { [ ! -e "$1" ] || failed "$1 was left behind"; }
# poke FILE OFFSET OCTAL-ESCAPES: overwrites bytes in place.
poke() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# The blobs are in the byte order of the host mknt runs on, which under an
# emulator is not this shell's.  demo_files tells it from the demo blob's
# magic: the library writes the word 0x544E4B4D in host order, the bytes
# "MKNT" on a little-endian host and "TNKM" on a big-endian one.  Expected
# output is written for a little-endian host; where a big-endian host
# legitimately prints something else (stored bytes of the scrambled record
# and the sums over them), expected/big-endian/ holds its own file.
big_endian=
demo_files() {
  "$mknt" demo --dir d >/dev/null || failed "mknt demo"
  case "$(head -c 4 d/demo.mknt)" in
  MKNT) big_endian=0 ;;
  TNKM) big_endian=1 ;;
  *) failed "the demo blob starts with neither MKNT nor TNKM" && exit 1 ;;
  esac
  # What differs between the orders: the stored bytes of the scrambled u32
  # DEMO_SERIAL, 20240611 under the keystream a6 64 40 08, and so the byte
  # sum of the records and the word sum of the blob.
  serial_stored=$(on_order 45bc7409 a75098eb)
  byte_sum=$(on_order 0x00000f62 0x0000105e)
  word_sum=$(on_order 0xc16baae8 0x74b8345c)
}
# expected_file NAME: the expected output NAME for this host's byte order.
expected_file() {
  if [ "$big_endian" = 1 ] && [ -e "$expected/big-endian/$1" ]; then
    printf '%s' "$expected/big-endian/$1"
  else
    printf '%s' "$expected/$1"
  fi
}
# on_order LITTLE BIG: the one of the two that holds on this host.
on_order() { if [ "$big_endian" = 1 ]; then printf '%s' "$2"; else printf '%s' "$1"; fi; }
# word VALUE [BYTES]: octal escapes for poke of an unsigned BYTES-byte
# (default 4) VALUE in host order.
word() {
  local value=$(($1)) n=${2:-4} i escape out=''
  for ((i = 0; i < n; i++)); do
    escape=$(printf '\\%03o' $(((value >> (8 * i)) & 255)))
    if [ "$big_endian" = 1 ]; then out=$escape$out; else out=$out$escape; fi
  done
  printf '%s' "$out"
}
# bytes_of FILE [OFFSET [COUNT]]: FILE's bytes as od shows them.
bytes_of() { od -An -tx1 -j "${2:-0}" ${3:+-N "$3"} "$1"; }
# host_bytes WIDTH "HEX...": little-endian element bytes, as od shows them,
# rewritten in host order (each WIDTH-byte element reversed on a big-endian
# host).
host_bytes() {
  local width=$1 i j out='' b
  read -ra b <<<"$2"
  for ((i = 0; i < ${#b[@]}; i += width)); do
    for ((j = 0; j < width; j++)); do
      if [ "$big_endian" = 1 ]; then out+=" ${b[i + width - 1 - j]}"; else out+=" ${b[i + j]}"; fi
    done
  done
  printf '%s' "$out"
}

case_demo() {
  run 0 demo --dir d
  no_err
  out_is demo.out
  [ "$(stat -c %a d/demo.key)" = 600 ] || failed "the key file is readable by others"
  grep -qi "$(tr -d '\n' <d/demo.key)" out && failed "demo printed the key"
  same d/names.h "$expected/names.h"
  # Its files are not written over unless --force.
  cp d/demo.key kept.key && printf 'mine\n' >d/names.h
  run 1 demo --dir d
  err_says "mknt: d: already holds the demo's names.h, demo.mknt, demo.key: give --force to replace them"
  no_out
  [ "$(cat d/names.h)" = mine ] || failed "demo wrote over names.h"
  run 0 demo --dir d --force
  out_is demo.out
  same d/names.h "$expected/names.h"
  same d/demo.key kept.key
  # Without --dir: a new directory under TMPDIR, named in the output.
  mkdir tmp
  TMPDIR=$PWD/tmp run 0 demo
  ls -d tmp/mknt-demo.*/demo.mknt >/dev/null 2>&1 || failed "no demo directory under TMPDIR"
}

# A key of the caller's own: the demo scrambles with it, names its file in
# the commands it shows and writes no copy of it.
case_demo_own_key() {
  printf '%s\n' 00112233445566778899aabbccddeeff >own.key
  run 0 demo --dir d --key-file own.key
  no_err
  absent d/demo.key
  grep -q -- "--key-file own.key" out || failed "the demo does not use the given key file"
  grep -qi 00112233445566778899aabbccddeeff out && failed "demo printed the key"
  grep -q "^DEMO_SERIAL 20240611$" out || failed "the given key does not read the record"
  run 0 demo --dir sample
  cmp -s d/demo.mknt sample/demo.mknt && failed "the given key was not used"
}

case_check_valid() {
  demo_files
  "$mknt" swap d/demo.mknt -o swapped.mknt
  cp d/demo.mknt padded.mknt && printf 'xyz' >>padded.mknt
  run 0 check d/demo.mknt swapped.mknt padded.mknt - <d/demo.mknt
  no_err
  out_is check_valid.out
  # --json: an object per file read, valid or not; one that cannot be read
  # is named on standard error.
  cp d/demo.mknt bad.mknt && poke bad.mknt 20 "$(word 0xf01)"
  run 1 check --json d/demo.mknt swapped.mknt padded.mknt bad.mknt missing.mknt
  err_says "mknt: missing.mknt: cannot open: No such file or directory"
  jq -c '.[] | [.file, .valid, .byte_order, .size, .records, .checksum, .bytes_after, .bytes_after_at_least]' out >got
  printf '%s\n' '["d/demo.mknt",true,"host",168,6,"byte_sum",0,false]' \
    '["swapped.mknt",true,"opposite",168,6,"byte_sum",0,false]' \
    '["padded.mknt",true,"host",168,6,"byte_sum",3,false]' \
    '["bad.mknt",false,null,null,null,null,null,null]' >want
  same got want
  [ "$(jq -r '.[3].problem' out)" = "$(grep -o 'the checksum holds by neither rule.*' <("$mknt" check bad.mknt))" ] ||
    failed "check --json's problem: $(jq -r '.[3].problem' out)"
  run 0 check --json - < <(cat d/demo.mknt padded.mknt)
  [ "$(jq -c '.[0] | [.bytes_after, .bytes_after_at_least]' out)" = "[171,true]" ] ||
    [ "$(jq -c '.[0] | [.bytes_after, .bytes_after_at_least]' out)" = "[171,false]" ] ||
    failed "check --json of a pipe: $(jq -c '.[0]' out)"
}

# Every kind of bad file: check names the problem on standard output; the
# other commands refuse the file with one line on standard error and write
# nothing.
case_bad_files() {
  demo_files
  : >empty.mknt
  head -c 10 d/demo.mknt >short.mknt
  head -c 100 d/demo.mknt >truncated.mknt
  { printf 'ABCD' && tail -c +5 d/demo.mknt; } >magic.mknt
  { printf '\200\000\377\001' && tail -c +5 d/demo.mknt; } >binary.mknt
  cp d/demo.mknt past.mknt && poke past.mknt 54 "$(word 200)" # record 3: size 200
  cp d/demo.mknt zero.mknt && poke zero.mknt 38 "$(word 0)"   # record 2: size 0
  cp d/demo.mknt tiny.mknt && poke tiny.mknt 38 "$(word 5)"   # record 2: size 5
  cp d/demo.mknt tail.mknt && poke tail.mknt 4 "$(word 171)" && printf '\0\0\0' >>tail.mknt
  cp d/demo.mknt checksum.mknt && poke checksum.mknt 20 "$(word 0xf01)"
  mkdir dir.mknt
  local bad="empty.mknt short.mknt truncated.mknt magic.mknt binary.mknt past.mknt zero.mknt
    tiny.mknt tail.mknt checksum.mknt missing.mknt dir.mknt"
  # shellcheck disable=SC2086
  run 1 check $bad
  out_is bad_files.check.out
  err_is bad_files.check.err

  : >all.err
  for f in $bad; do
    [ "$f" = checksum.mknt ] && continue  # readable: only check tests the checksum
    for command in "list $f" "dump $f" "get $f --format s16 --name 1 -o got.bin" \
      "json $f -o got.json" "swap $f -o got.mknt"; do
      # shellcheck disable=SC2086
      run 1 $command
      no_out
      cat err >>all.err
    done
  done
  absent got.bin
  absent got.json
  absent got.mknt
  same all.err "$(expected_file bad_files.commands.err)"
  [ -z "$(ls | grep -E '\.(bin|json|mknt)\.')" ] || failed "temporary files left behind"
}

case_list() {
  demo_files
  run 0 list d/demo.mknt --names d/names.h
  no_err
  out_is list.names.out
  run 0 list d/demo.mknt
  out_is list.plain.out
  run 0 list d/demo.mknt --names d/names.h --json
  out_is list.json.out
  # The caller's own enumeration name, as the dump reads it.
  sed 's/ox_mkn_dnid/sensor_name_t/' d/names.h >custom.h
  run 0 list d/demo.mknt --names custom.h --enum sensor_name_t
  out_is list.names.out
  run 0 list - --names custom.h <d/demo.mknt
  out_is list.plain.out
  run 2 list d/demo.mknt --enum sensor_name_t
  err_says "mknt: --enum needs --names HEADER"
  run 1 list d/demo.mknt --names missing.h
  err_says "mknt: missing.h: cannot open: No such file or directory"
}

case_dump() {
  demo_files
  run 0 dump d/demo.mknt --names d/names.h
  err_says "mknt: d/demo.mknt: 1 scrambled record not shown (key id 37); give the key with --key-file or MKNT_KEY"
  out_is dump.names.out
  run 0 dump d/demo.mknt --names d/names.h --key-file d/demo.key
  no_err
  out_is dump.key.out
  MKNT_KEY=$(cat d/demo.key) run 0 dump d/demo.mknt --names d/names.h
  out_is dump.key.out
  run 0 dump d/demo.mknt
  out_is dump.plain.out
  run 0 dump d/demo.mknt --name 3 --raw
  printf 'left channel' >want && same out want
  run 0 dump d/demo.mknt --name 11 --raw --key-file d/demo.key
  "$mknt" get d/demo.mknt --format u32 --name 11 --key-file d/demo.key >want && same out want
  run 2 dump d/demo.mknt --name 70000
  no_out
  run 2 dump d/demo.mknt --name -1
}

case_get() {
  demo_files
  run 0 get d/demo.mknt --format s16 --name 1
  no_err
  [ "$(bytes_of out)" = "$(host_bytes 2 "01 00 fe ff 2c 01")" ] || failed "DEMO_GAIN bytes: $(bytes_of out)"
  run 0 get d/demo.mknt --format u32 --name 11 --key-file d/demo.key -o serial.bin
  no_out
  [ "$(bytes_of serial.bin)" = "$(host_bytes 4 "e3 d8 34 01")" ] || failed "DEMO_SERIAL descrambled" # 20240611
  # Without the key: the stored bytes, the keystream a6 64 40 08 over the
  # value's bytes in host order.
  run 0 get d/demo.mknt --format 6 --name 11
  [ "$(bytes_of out)" = "$(on_order " 45 bc 74 09" " a7 50 98 eb")" ] || failed "DEMO_SERIAL stored: $(bytes_of out)"
  run 0 get - --format char --name 3 <d/demo.mknt
  printf 'left channel' >want && same out want
  run 0 get d/demo.mknt --format char --name 3 --key-file d/demo.key  # plain stays plain
  same out want
  printf '00112233445566778899aabbccddeeff\n' >other.key
  run 1 get d/demo.mknt --format u32 --name 11 --key-file other.key
  err_says "mknt: d/demo.mknt: the record is scrambled under key id 37, and the key's id is 253"
  run 1 get d/demo.mknt --format s16 --name 2
  err_says "mknt: d/demo.mknt: holds no record of format s16 and name id 2"
  run 2 get d/demo.mknt --format q7 --name 1
  err_says 'mknt get: --format: "q7" is neither a format name (s8, u8, s16, ..., s8q8) nor an id from 0 to 255 (see mknt get --help)'
  run 2 get d/demo.mknt --format 256 --name 1
  err_says 'mknt get: --format: "256" is neither a format name (s8, u8, s16, ..., s8q8) nor an id from 0 to 255 (see mknt get --help)'
  # A format id is read as every other number is: 0x hex too.
  run 0 get d/demo.mknt --format 0x3 --name 1 -o by_id.bin
  run 0 get d/demo.mknt --format s16 --name 1 -o by_name.bin
  same by_id.bin by_name.bin
  run 2 get d/demo.mknt --format s16 --name 70000
  err_says "mknt get: --name: Value 70000 not in range 0 to 65535 (see mknt get --help)"
  run 2 get d/demo.mknt --format s16
  err_says "mknt get: --name is required (see mknt get --help)"
}

case_swap() {
  demo_files
  run 0 swap d/demo.mknt -o s.mknt
  # The demo's DEMO_SERIAL is a scrambled u32: without the key it cannot keep
  # its value for a reader of the other byte order.
  err_says "mknt: d/demo.mknt: warning: 1 scrambled record with elements wider than one byte converted without the key: a reader of the other byte order will not get its values back (give the key with --key-file or MKNT_KEY)"
  [ "$(head -c 4 s.mknt)" = "$(on_order TNKM MKNT)" ] || failed "swapped magic"
  # With the key the record keeps its value, read back on this host through
  # the same key; swapping back with the key restores the file.
  run 0 swap d/demo.mknt -o k.mknt --key-file d/demo.key
  err_says "mknt: d/demo.mknt: converted with the key (key id 37): its records keep their values for a reader of the other byte order"
  "$mknt" dump d/demo.mknt --key-file d/demo.key >plain.dump
  run 0 dump k.mknt --key-file d/demo.key
  same out plain.dump
  run 0 get k.mknt --format u32 --name 11 --key-file d/demo.key
  "$mknt" get d/demo.mknt --format u32 --name 11 --key-file d/demo.key >plain.get
  same out plain.get
  MKNT_KEY=$(tr -d "\n" <d/demo.key) run 0 swap k.mknt -o back.mknt
  same back.mknt d/demo.mknt
  cp s.mknt t.mknt && chmod 640 t.mknt
  run 0 swap t.mknt --in-place
  same t.mknt d/demo.mknt
  [ "$(stat -c %a t.mknt)" = 640 ] || failed "swap --in-place changed the permissions"
  run 0 swap - -o - <d/demo.mknt
  same out s.mknt
  ln -s t.mknt link.mknt
  run 0 swap link.mknt --in-place  # the link stays, its target is swapped
  [ -L link.mknt ] && same t.mknt s.mknt || failed "swap through a symbolic link"
  run 2 swap d/demo.mknt
  err_says "mknt: swap: give either -o OUT or --in-place"
  run 2 swap d/demo.mknt -o x.mknt --in-place
  run 2 swap - --in-place
  cp d/demo.mknt zero.mknt && poke zero.mknt 38 "$(word 0)"
  cp zero.mknt zero.before
  run 1 swap zero.mknt --in-place
  same zero.mknt zero.before
  run 1 swap zero.mknt -o z.mknt
  absent z.mknt
}

case_json_build() {
  demo_files
  run 0 json d/demo.mknt --names d/names.h
  no_err
  out_is json.names.out
  cp out names.json
  run 0 build - -o rebuilt.mknt <names.json
  same rebuilt.mknt d/demo.mknt
  run 0 json d/demo.mknt --key-file d/demo.key -o k.json
  no_out
  run 0 build k.json -o k.mknt --key-file d/demo.key
  same k.mknt d/demo.mknt
  run 0 build k.json -o - # no key: the stored bytes of the scrambled record
  same out d/demo.mknt
  "$mknt" swap d/demo.mknt -o s.mknt
  run 0 json s.mknt -o s.json
  run 0 build s.json -o s2.mknt
  same s2.mknt s.mknt
  # Converted with the key, as a peer of the other byte order holds it: json
  # with the key gives the values stored here, and build makes the peer's
  # blob again from the values alone.
  "$mknt" swap d/demo.mknt -o ks.mknt --key-file d/demo.key 2>/dev/null
  run 0 json ks.mknt --key-file d/demo.key -o ks.json
  [ "$(jq -c '.section2.records[1].values' ks.json)" = "[20240611]" ] || failed "the peer's values"
  jq 'del(.section2.records[1].stored)' ks.json >kv.json
  run 0 build kv.json -o kv.mknt --key-file d/demo.key
  same kv.mknt ks.mknt

  cat >hand.json <<'EOF'
{"mknt_json": 1, "section1": {"records": [
  {"format": "s16", "name_id": 7, "values": [1, -2, 300]},
  {"format": "char", "name_id": 9, "values": "hi"},
  {"format": "u8q8", "name_id": 5, "values": [255.5, 0.25]}]},
 "section2": {"records": [{"format": "f64", "name_id": 8, "scramble": true, "values": [0.5]}]}}
EOF
  run 0 build hand.json -o hand.mknt --key-file d/demo.key
  run 0 dump hand.mknt --key-file d/demo.key
  out_is json_build.hand.out
  run 0 check hand.mknt

  printf '{"section1": ' >broken.json
  cp d/demo.mknt keep.mknt
  run 1 build broken.json -o keep.mknt
  err_says "mknt: broken.json: not JSON: parse error at line 1, column 14: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"
  same keep.mknt d/demo.mknt
  run 1 build hand.json -o nokey.mknt
  err_says "mknt: hand.json: .section2.records[0]: scrambled, so it needs the key (--key-file or MKNT_KEY) or its \"stored\" bytes"
  absent nokey.mknt
  run 2 build hand.json
  [ -z "$(ls | grep -E '\.mknt\.')" ] || failed "temporary files left behind"

  # A record of format none and name 0 at the end of section 1 is the
  # document's own: the free tail goes into the filler the store wrote after it.
  cat >lookalike.json <<'EOF'
{"mknt_json": 1, "section1": {"records": [
  {"format": "u8", "name_id": 1, "values": [1, 2, 3]},
  {"format": "none", "name_id": 0, "values": [0, 0]}], "free_tail": "ab"},
 "section2": {"records": [{"format": "u8", "name_id": 2, "values": [5]}]}}
EOF
  run 0 build lookalike.json -o lookalike.mknt
  no_err
  [ "$(od -An -tx1 -j35 -N19 lookalike.mknt | tr -d ' \n')" = "$(on_order 0a000000 0000000a)000000000000$(on_order 09000000 00000009)00000000ab" ] ||
    failed "the free tail in the store's filler"
}

# build encodes values through the library: the ends of every fixed-point
# range, the largest small integer fields, a free tail without a capacity,
# a half step rounded away from zero, and the refusals with their words.
case_build_values() {
  demo_files
  cat >ends.json <<'EOF'
{"mknt_json": 1, "section1": {"records": [
  {"format": "u8q8", "name_id": 1, "values": [0.0, 255.99609375]},
  {"format": "s8q8", "name_id": 2, "values": [-128.0, 127.99609375]},
  {"format": "u16q16", "name_id": 3, "values": [0, 65535.9999847412109375]},
  {"format": "s16q16", "name_id": 4, "values": [-32768.0]},
  {"format": 255, "name_id": 65535, "values": [255]},
  {"format": "u8", "name_id": 5, "key_id": 255, "stored": "01"}]}}
EOF
  run 0 build ends.json -o ends.mknt --exact
  no_err
  run 0 json ends.mknt -o ends.back.json
  local got
  got=$(jq -c '[.section1.records[] | .values // .stored]' ends.back.json)
  [ "$got" = '[[0,255.99609375],[-128,127.99609375],[0,65535.99998474121],[-32768],[255],"01"]' ] ||
    failed "the ends read back: $got"
  [ "$(jq -c '.section1.records[4] | [.format, .name_id]' ends.back.json)" = '[255,65535]' ] ||
    failed "format 255, name id 65535"
  [ "$(jq -c '.section1.records[5].key_id' ends.back.json)" = 255 ] || failed "key id 255"
  run 0 build ends.back.json -o ends.again.mknt
  same ends.again.mknt ends.mknt

  # Section 1's free tail without a capacity: as large as its records and the filler.
  cat >tail.json <<'EOF'
{"mknt_json": 1, "section1": {"records": [{"format": "u8", "name_id": 1, "values": [1]}],
  "free_tail": "00000000"},
 "section2": {"records": [{"format": "u8", "name_id": 2, "values": [2]}]}}
EOF
  run 0 build tail.json -o tail.mknt
  no_err
  run 0 check tail.mknt
  # 9 bytes of record, then the filler: its 8-byte header and the 4 zero bytes.
  got=$("$mknt" json tail.mknt | jq -c '[.header.size, .section1.capacity, .section2.capacity]')
  [ "$got" = '[54,21,9]' ] || failed "the free tail without a capacity: $got"

  # Half a step of s16q16 is stored one step away from zero, with a warning.
  cat >half.json <<'EOF'
{"mknt_json": 1, "section1": {"records": [
  {"format": "s16q16", "name_id": 1, "values": [1, 7.62939453125e-06, -7.62939453125e-06]}]}}
EOF
  run 0 build half.json -o half.mknt
  printf '%s\n' "mknt: half.json: .section1.records[0].values[1]: warning: 7.62939453125e-06 cannot be held exactly by s16q16: it is stored as 1.52587890625e-05" \
    "mknt: half.json: .section1.records[0].values[2]: warning: -7.62939453125e-06 cannot be held exactly by s16q16: it is stored as -1.52587890625e-05" >want.err
  same err want.err

  # Refusals, each with its JSON path and nothing written.
  local -a refused=(
    '{"format": "s16", "name_id": 1, "values": [40000]}|.values[0]: value 40000 is out of range for s16'
    '{"format": "u8", "name_id": 1, "values": [-1]}|.values[0]: value -1 is out of range for u8'
    '{"format": "s16", "name_id": 1, "values": [2.5]}|.values[0]: value 2.5 is not an integer'
    '{"format": "s16", "name_id": 1, "values": ["ab"]}|.values[0]: value "ab" is not an integer'
    '{"format": "s16", "name_id": 1, "values": "ab"}|.values: must be an array of numbers'
    '{"format": "u8q8", "name_id": 1, "values": [256]}|.values[0]: value 256 is out of range for u8q8'
    '{"format": "s8q8", "name_id": 1, "values": [-128.001953125]}|.values[0]: value -128.001953125 is out of range for s8q8'
    '{"format": "f32", "name_id": 1, "values": [1e39]}|.values[0]: value 1e+39 is out of range for f32'
    '{"format": 256, "name_id": 1, "values": [1]}|: "format" must be an integer from 0 to 255'
    '{"format": "u8", "name_id": 65536, "values": [1]}|: "name_id" must be an integer from 0 to 65535'
    '{"format": "u8", "name_id": 1, "key_id": 256, "values": [1]}|: "key_id" must be an integer from 0 to 255'
    '{"format": "u8", "name_id": 1, "key_id": 37, "values": [1]}|: scrambled, so it needs the key (--key-file or MKNT_KEY) or its "stored" bytes'
    '{"format": "u8", "name_id": 1, "scramble": true, "stored": "01"}|: "scramble": true with only "stored": stored bytes are built under the key id they were scrambled under, so give it as "key_id" (or give "values" to scramble with the key)'
  )
  local entry
  for entry in "${refused[@]}"; do
    printf '{"mknt_json": 1, "section1": {"records": [%s]}}\n' "${entry%%|*}" >r.json
    run 1 build r.json -o r.mknt
    err_says "mknt: r.json: .section1.records[0]${entry#*|}"
    absent r.mknt
  done
  # The same "scramble" wording with a key given.
  run 1 build r.json -o r.mknt --key-file d/demo.key
  err_says "mknt: r.json: .section1.records[0]${refused[-1]#*|}"
}

# build refuses what it does not understand, each time with the JSON path,
# and writes nothing; what json writes, build takes back.
case_json_refusals() {
  demo_files
  printf '00112233445566778899aabbccddeeff\n' >other.key
  "$mknt" json d/demo.mknt --key-file d/demo.key -o k.json
  local -a edits=(
    '.section2.records[1].scrambel = true|k.json: .section2.records[1].scrambel: unknown field (the fields here are offset, format, name_id, name, key_id, scramble, values, stored)'
    'del(.mknt_json)|k.json: "mknt_json" is missing: a document of mknt json starts with "mknt_json": 1'
    '.mknt_json = 2|k.json: .mknt_json: this mknt reads version 1 of the document, not 2'
    ".section2.records[1].values = [7]|k.json: .section2.records[1]: \"values\" and \"stored\" disagree: the values are the bytes $(on_order a1644008 a664400f), the stored bytes $serial_stored (after an edit, drop the one not edited)"
    '.section1.records[0].values[0] = 1e30|k.json: .section1.records[0].values[0]: value 1e+30 is out of range for s16'
    '.header.size = 200|k.json: .header.size: the document gives 200 bytes, but its sections make a blob of 168 (after editing a capacity, edit or drop the size)'
    'del(.section1.capacity)|k.json: .header.size: the document gives 168 bytes, but its sections make a blob of 106: .section1 has no "capacity", so it holds only its records (give its "capacity", or drop the size)'
  )
  local entry
  for entry in "${edits[@]}"; do
    jq "${entry%%|*}" k.json >edited.json
    run 1 build edited.json -o edited.mknt --key-file d/demo.key
    err_says "mknt: edited.json${entry#*|k.json}"
    absent edited.mknt
  done
  # An edited value under the old checksum: built, with a warning.
  jq '.section1.records[0].values[0] = 2' k.json >edited.json
  run 0 build edited.json -o edited.mknt
  local unread='mknt: edited.json: .section2.records[1].values: warning: not stored: the record is scrambled under key id 37 and no key was given, so build keeps its "stored" bytes and cannot tell whether the values were edited (give its key with --key-file or MKNT_KEY, or drop "values")'
  printf '%s\n' "$unread" \
    "mknt: edited.json: .header.checksum: warning: $byte_sum does not hold for these records; the blob has the store's $(printf '0x%08x' $((byte_sum + 1)))" >want.err
  same err want.err
  [ "$("$mknt" dump edited.mknt --name 1)" = "1:  2 -2 300" ] || failed "the edited value"
  # The scrambled record's values edited, and built without its key (or
  # with another): its stored bytes are kept, and that is said; --exact
  # refuses it.
  jq 'del(.header.checksum) | .section2.records[1].values = [7]' k.json >edited.json
  run 0 build edited.json -o edited.mknt
  err_says "$unread"
  same edited.mknt d/demo.mknt
  run 0 build edited.json -o edited.mknt --key-file other.key
  err_says "${unread/no key was given/the key given has key id 253}"
  run 1 build edited.json -o exact.mknt --exact
  err_says "${unread/: warning: /: }; --exact refuses it"
  absent exact.mknt
  jq 'del(.section2.records[1].stored)' edited.json >keyed.json
  run 0 build keyed.json -o keyed.mknt --key-file d/demo.key
  no_err
  [ "$("$mknt" dump keyed.mknt --name 11 --key-file d/demo.key)" = "11:  7" ] || failed "the edited scrambled value"

  # A fixed-point value the format cannot hold: the nearest one, with a
  # warning that gives both; refused under --exact.
  jq 'del(.header.checksum) | .section1.records[1].values[0] = 0.1' k.json >edited.json
  run 0 build edited.json -o edited.mknt --key-file d/demo.key
  err_says "mknt: edited.json: .section1.records[1].values[0]: warning: 0.1 cannot be held exactly by s16q16: it is stored as 0.100006103515625"
  run 1 build edited.json -o exact.mknt --key-file d/demo.key --exact
  err_says "mknt: edited.json: .section1.records[1].values[0]: 0.1 cannot be held exactly by s16q16 (the nearest it holds is 0.100006103515625); --exact refuses it"
  absent exact.mknt
  run 0 build k.json -o exact.mknt --key-file d/demo.key --exact
  no_err
  same exact.mknt d/demo.mknt
  # A record's offset is where the records before it end: one that is not
  # is ignored, with a warning at the first.
  jq '.section1.records[1].offset = 999' k.json >edited.json
  run 0 build edited.json -o edited.mknt --key-file d/demo.key
  err_says "mknt: edited.json: .section1.records[1].offset: warning: 999 is ignored: the record is built at 38, where the records before it end"
  same edited.mknt d/demo.mknt
  jq 'del(.header) | .section1.records[0].values += [5]' k.json >edited.json
  run 0 build edited.json -o edited.mknt --key-file d/demo.key
  err_says "mknt: edited.json: .section1.records[1].offset: warning: 38 is ignored: the record is built at 40, where the records before it end (and 1 more record's offset likewise)"

  # A word-sum checksum: the store cannot write it, and build says so.
  cp d/demo.mknt words.mknt && poke words.mknt 20 "$(word "$word_sum")"
  run 0 check words.mknt
  printf 'words.mknt: valid: host byte order, 168 bytes, 6 records, word-sum checksum\n' >want && same out want
  "$mknt" json words.mknt -o words.json
  run 1 build words.json -o w.mknt
  err_says "mknt: words.json: .header.checksum: $word_sum is the word sum of the blob, and the store writes the byte sum of its records, $byte_sum: it cannot make this blob again (drop \"checksum\" to build it with the byte sum)"
  absent w.mknt
  # The conversion keeps a byte sum, not a word sum, and swap says so.
  run 0 swap words.mknt -o ws.mknt --key-file d/demo.key
  printf '%s\n' "mknt: words.mknt: converted with the key (key id 37): its records keep their values for a reader of the other byte order" \
    "mknt: words.mknt: warning: its checksum is the word sum of the blob, which the conversion does not compute again: the blob written fails its checksum" >want.err
  same err want.err
  run 1 check ws.mknt

  # A valid blob with a 5-byte s16 payload, as the store cannot write it:
  # DEMO_GAIN loses its last byte, the filler grows by one, the size stays.
  {
    head -c 24 d/demo.mknt && printf "$(word 13)" && tail -c +29 d/demo.mknt | head -c 9
    tail -c +39 d/demo.mknt | head -c 36 && printf "$(word 63)"
    tail -c +79 d/demo.mknt | head -c 58 && printf '\000' && tail -c +137 d/demo.mknt
  } >odd.mknt
  poke odd.mknt 20 "$(word $((byte_sum - 0x$(bytes_of d/demo.mknt 37 1 | tr -d ' '))))" # without the byte dropped
  run 0 check odd.mknt
  run 0 json odd.mknt -o odd.json
  jq -e ".section1.records[0].stored == \"$(on_order 0100feff2c 0001fffe01)\"" odd.json >/dev/null ||
    failed "5-byte s16 stored"
  run 0 build odd.json -o odd2.mknt
  no_err
  same odd2.mknt odd.mknt
  return 0
}

case_keys() {
  demo_files
  local hex
  hex=$(tr -d '\n' <d/demo.key)
  printf "$(printf '%s' "$hex" | sed 's/../\\x&/g')" >raw.key
  [ "$(stat -c %s raw.key)" = 16 ] || failed "raw key file"
  run 0 dump d/demo.mknt --names d/names.h --key-file raw.key
  out_is dump.key.out
  printf '  %s \r\n\n' "$hex" >spaced.key
  run 0 dump d/demo.mknt --names d/names.h --key-file spaced.key
  out_is dump.key.out
  run 0 dump d/demo.mknt --names d/names.h --key-file - <d/demo.key
  out_is dump.key.out
  printf '0123456789abcdef0' >bad.key
  run 1 dump d/demo.mknt --key-file bad.key
  err_says "mknt: bad.key: a key file holds 16 raw bytes or 32 hex digits"
  printf '%s' "${hex:0:31}g" >bad.key
  run 1 dump d/demo.mknt --key-file bad.key
  err_says "mknt: bad.key: a key file holds 16 raw bytes or 32 hex digits"
  MKNT_KEY=${hex:0:30} run 1 dump d/demo.mknt
  err_says "mknt: MKNT_KEY: the key must be 32 hex digits"
  # No option takes a key, and a key typed on the command line anyway is not
  # repeated in the error.
  run 2 dump d/demo.mknt --key "$hex"
  err_says "mknt dump: unknown option --key (see mknt dump --help)"
  run 2 get d/demo.mknt --format u32 --name 11 --key="$hex"
  err_says "mknt get: unknown option --key (see mknt get --help)"
  run 2 json d/demo.mknt "$hex"
  grep -qi "$hex" err && failed "a key was printed"
  return 0
}

case_usage() {
  run 2
  err_says "mknt: A subcommand is required (see mknt --help)"
  run 2 frobnicate
  err_says 'mknt: unknown command "frobnicate" (see mknt --help)'
  run 2 list
  err_says "mknt list: FILE is required (see mknt list --help)"
  run 2 check
  run 0 --help
  grep -q '^Usage: mknt' out || failed "mknt --help"
  for command in check list dump get swap json build scan diff demo; do
    run 0 $command --help
    no_err
    grep -q "^Usage: mknt $command" out || failed "mknt $command --help"
    # Every value is named for what it is, and what all commands share is
    # said once, under mknt --help.
    ! grep -q 'TEXT' out || failed "mknt $command --help shows TEXT"
    ! grep -q 'standard input' out || failed "mknt $command --help repeats the shared notes"
    grep -q 'mknt --help' out || failed "mknt $command --help does not point to mknt --help"
  done
  run 0 list --help
  grep -q -- '--offset N ' out || failed "mknt list --help: --offset without N"
  run 0 get --help
  grep -q -- '--name ID|NAME ' out || failed "mknt get --help: --name without ID|NAME"
  grep -q -- '--key-file KEYFILE ' out || failed "mknt get --help: --key-file without KEYFILE"
  # diff's own exit status where a name warning is trouble.
  run 0 diff --help
  grep -Eq -- '--strict-names +Exit 2 ' out || failed "mknt diff --help: --strict-names $(grep -- --strict-names out)"
  run 0 list --help
  grep -Eq -- '--strict-names +Exit 1,' out || failed "mknt list --help: --strict-names $(grep -- --strict-names out)"
  run 0 --help
  grep -q 'A FILE of - is standard input' out || failed "mknt --help lacks the shared notes"
  # Standard input named twice is a usage error, before anything is read.
  local -a twice=(
    "list - -|list: standard input (-) is named twice, as FILE and as FILE"
    "check x - -|check: standard input (-) is named twice, as FILE and as FILE"
    "scan - -|scan: standard input (-) is named twice, as FILE and as FILE"
    "diff - -|diff: standard input (-) is named twice, as A and as B"
    "list - --names -|list: standard input (-) is named twice, as FILE and as --names"
    "dump - --names - --key-file -|dump: standard input (-) is named 3 times, as FILE, as --names and as --key-file"
    "get - --format s16 --name 1 --key-file -|get: standard input (-) is named twice, as FILE and as --key-file"
    "json - --names -|json: standard input (-) is named twice, as FILE and as --names"
    "swap - -o x --key-file -|swap: standard input (-) is named twice, as FILE and as --key-file"
    "build - -o x --key-file -|build: standard input (-) is named twice, as JSON and as --key-file"
  )
  local entry
  for entry in "${twice[@]}"; do
    # shellcheck disable=SC2086
    run 2 ${entry%%|*} </dev/null
    err_says "mknt: ${entry#*|}, and can be read only once"
    no_out
  done
  run 0 --version
  out_is version.out
}

# Outcomes a careful user would not expect are warned about: a scrambled
# record written without its key, a key that descrambles nothing in a JSON
# document, and counts that read right in the singular.
case_warnings() {
  demo_files
  printf '00112233445566778899aabbccddeeff\n' >other.key
  run 0 get d/demo.mknt --format u32 --name 11 -o stored.bin
  err_says "mknt: d/demo.mknt: warning: the record is scrambled (key id 37) and no key was given: the bytes written are the stored, scrambled ones (give the key with --key-file or MKNT_KEY)"
  run 0 get d/demo.mknt --format u32 --name 11 -o plain.bin --key-file d/demo.key
  no_err
  run 0 json d/demo.mknt --key-file other.key -o other.json
  err_says "mknt: d/demo.mknt: warning: 1 scrambled record under key id 37 carried as stored bytes; the key given has key id 253"
  run 0 json d/demo.mknt --key-file d/demo.key -o keyed.json
  no_err
  printf '{"mknt_json": 1, "section1": {"records": [{"format": "u8", "name_id": 1, "values": [7]}]}}\n' >one.json
  run 0 build one.json -o one.mknt
  run 0 check one.mknt
  grep -q '^one.mknt: valid: host byte order, [0-9]* bytes, 1 record, byte-sum checksum$' out ||
    failed "check of a blob of one record: $(cat out)"
  run 0 scan one.mknt
  grep -q ', 1 record, byte-sum checksum$' out || failed "scan of a blob of one record: $(cat out)"
  # diff compares a blob whose checksum fails, with the warning list gives.
  cp d/demo.mknt bad.mknt && poke bad.mknt 20 '\377'
  run 0 list bad.mknt
  grep -q '^mknt: bad.mknt: warning: ' err || failed "list of a blob whose checksum fails"
  cp err list.err
  cat err err >want.err
  run 0 diff bad.mknt bad.mknt
  same err want.err
  # swap warns as list does, before what it says of the conversion.
  run 0 swap bad.mknt -o swapped.mknt --key-file d/demo.key
  { cat list.err && echo "mknt: bad.mknt: converted with the key (key id 37): its records keep their values for a reader of the other byte order"; } >want.err
  same err want.err
}

# Names that cannot be right are said so: a value no name id can have, a
# name declared twice, and a dump of name id 0, which the library's dump
# cannot select.
case_name_values() {
  demo_files
  printf 'typedef enum {\n    DEMO_GAIN = 1,\n    DEMO_OFFSET = 65536,\n    DEMO_LABEL = 3,\n} ox_mkn_dnid;\n' >big.h
  local wide='mknt: big.h:3: warning: "DEMO_OFFSET" is 65536, which is no name id (0 to 65535): the library names no record by it'
  run 0 list d/demo.mknt --names big.h
  err_says "$wide"
  run 1 list d/demo.mknt --names big.h --strict-names
  err_says "$wide
mknt: big.h: --strict-names: 1 warning about the names"
  no_out
  run 1 dump d/demo.mknt --names big.h --name DEMO_OFFSET
  err_says "$wide
mknt: big.h: its table of names gives DEMO_OFFSET the value 65536, which is no name id (0 to 65535): no record is named by it"
  printf 'typedef enum {\n    DEMO_GAIN = 1,\n    DEMO_GAIN = 2,\n} ox_mkn_dnid;\n' >twice.h
  run 0 dump d/demo.mknt --names twice.h --name DEMO_GAIN
  err_says 'mknt: twice.h:3: warning: "DEMO_GAIN" is declared again (C refuses this; line 2 has the first): --name DEMO_GAIN takes the first, 1'
  # --enum that chooses no declaration is said, and is an error under
  # --strict-names; each accepted type name is listed once.
  run 1 list d/demo.mknt --names twice.h --enum nosuch --strict-names
  err_says 'mknt: twice.h:3: warning: "DEMO_GAIN" is declared again (C refuses this; line 2 has the first): --name DEMO_GAIN takes the first, 1
mknt: twice.h:4: warning: --enum nosuch: the header has no declaration of nosuch, so the names come from this declaration of ox_mkn_dnid
mknt: twice.h: --strict-names: 2 warnings about the names'
  no_out
  # --enum chooses its declaration, here the earlier of two, without a
  # word; list, json, diff and dump name each record from it alike.
  printf 'typedef enum {\n    COLOR_A = 1,\n    COLOR_B = 2,\n} color_t;\ntypedef enum {\n    DEMO_X = 1,\n} ox_mkn_dnid;\n' >two.h
  run 0 list d/demo.mknt --names two.h --enum color_t --strict-names
  no_err
  [ "$(awk 'NR > 1 && NR < 4 { printf "%s ", $6 }' out)" = "COLOR_A COLOR_B " ] || failed "list --enum color_t: $(cat out)"
  run 0 dump d/demo.mknt --names two.h --enum color_t --strict-names
  grep -q '^COLOR_A 1 -2 300$' out && grep -q '^COLOR_B 1.500000 -0.250000$' out || failed "dump --enum color_t: $(cat out)"
  run 0 json d/demo.mknt --names two.h --enum color_t --strict-names
  grep -q '"name": "COLOR_B"' out || failed "json --enum color_t: $(cat out)"
  run 0 dump d/demo.mknt --names two.h --enum color_t --name COLOR_B
  same out <(printf 'COLOR_B 1.500000 -0.250000\n')
  run 0 dump d/demo.mknt --names two.h --name DEMO_X
  same out <(printf 'DEMO_X 1 -2 300\n')
  printf 'int x;\n' >none.h
  run 0 list d/demo.mknt --names none.h --enum ox_mkn_dnid
  err_says 'mknt: none.h: warning: no declaration of the record names (an enumeration body in braces followed by ox_mkn_dnid or T3A_MknDataName_ID), so no record is named'
  # A value C reads otherwise that takes the record of a later name says
  # whose; a value past every integer type says how the table reads it.
  printf 'typedef enum {\n    DEMO_X = 010,\n    DEMO_TEMPERATURES = 10,\n} ox_mkn_dnid;\n' >octal.h
  run 0 dump d/demo.mknt --names octal.h --name DEMO_TEMPERATURES
  err_says 'mknt: octal.h:2: warning: DEMO_X = 010 is read as 10; C gives it 8; so the table names record 10 "DEMO_X", and "DEMO_TEMPERATURES" (line 3) names no record'
  same out <(printf 'DEMO_X 21.500000 22.000000 22.750000\n')
  printf 'typedef enum {\n    DEMO_LABEL = 18446744073709551619,\n} ox_mkn_dnid;\n' >huge.h
  run 1 list d/demo.mknt --names huge.h --strict-names
  err_says 'mknt: huge.h:2: warning: DEMO_LABEL = 18446744073709551619 is read as 2147483647, the largest value the table holds: its leading digits are more (a constant too large for mknt)
mknt: huge.h: --strict-names: 1 warning about the names'
  # A commented-out copy after the declaration names no record, and is said.
  printf 'typedef enum {\n    DEMO_GAIN = 1,\n} ox_mkn_dnid;\n/* old: typedef enum { OLD_GAIN = 1, } ox_mkn_dnid; */\n' >old.h
  run 0 dump d/demo.mknt --names old.h --name 1
  err_says 'mknt: old.h:4: warning: this declaration of ox_mkn_dnid is inside a comment, which C does not see, so it names no record; the names come from the one at line 3'
  same out <(printf 'DEMO_GAIN 1 -2 300\n')
  # --enum chooses the earlier declaration of its name over a later one of
  # another name: list, json and dump name the record alike.
  printf 'typedef enum {A=1,} my_names; typedef enum {B=1,} ox_mkn_dnid;\n' >mine.h
  run 0 dump d/demo.mknt --names mine.h --enum my_names --name 1 --strict-names
  same out <(printf 'A 1 -2 300\n')
  run 0 list d/demo.mknt --names mine.h --enum my_names
  [ "$(awk 'NR == 2 { print $6 }' out)" = A ] || failed "list --enum my_names: $(cat out)"
  run 0 json d/demo.mknt --names mine.h --enum my_names
  grep -q '"name": "A"' out || failed "json --enum my_names: $(cat out)"
  local -a zero=("dump d/demo.mknt --name 0|0" "dump d/demo.mknt --name 0x0|0")
  local entry args
  for entry in "${zero[@]}"; do
    args=${entry%|*}
    # shellcheck disable=SC2086
    run 1 $args
    err_says "mknt: --name ${entry#*|}: dump cannot select the records of name id 0 (to the library's dump, 0 means every named record); mknt list shows them, mknt get writes one"
    no_out
  done
}

# Where users first look: file(1) with the magic entries, on blobs of both
# orders and on a file that only starts with the magic (whose size word is
# printed as it is: the entries sum nothing and walk no record), and bash's
# completion of commands, options, formats and files.
case_magic_completion() {
  command -v file >/dev/null || { echo "file is not installed"; exit 77; }
  demo_files
  local share host opposite
  share=$(dirname "$expected")/../share
  host=little-endian opposite=big-endian
  [ "$big_endian" = 0 ] || { host=big-endian opposite=little-endian; }
  "$mknt" swap d/demo.mknt -o swapped.mknt 2>/dev/null
  printf 'MKNT\x10\x00\x00\x00 and then no blob' >fake.bin
  file -m "$share/mknt.magic" d/demo.mknt swapped.mknt fake.bin >out
  printf '%s\n' "d/demo.mknt:  MKNT blob, $host, 168 bytes" \
    "swapped.mknt: MKNT blob, $opposite, 168 bytes" "fake.bin:     MKNT blob, little-endian, 16 bytes" >want
  same out want
  local -a prefixes=(
    "1|mknt l|list"
    "1|mknt d|dump diff demo"
    "2|mknt get --f|--format --force"
    "3|mknt get --format s16|s16 s16q16"
    "2|mknt dump --k|--key-file"
    "2|mknt check d/demo.m|d/demo.mknt"
    "2|mknt scan --|--json --offset --length --limit --help --version"
    "2|mknt build --m|--max-json"
    "2|mknt check --|--offset --length --json --help --version"
  )
  local entry cword words want_words
  for entry in "${prefixes[@]}"; do
    IFS='|' read -r cword words want_words <<<"$entry"
    # shellcheck disable=SC2016
    bash -c 'source "$1"; read -r -a COMP_WORDS <<<"$2"; COMP_CWORD=$3
             [ ${#COMP_WORDS[@]} -gt "$COMP_CWORD" ] || COMP_WORDS+=("")
             _mknt; printf "%s\n" "${COMPREPLY[*]}"; complete -p mknt' \
      _ "$share/mknt.bash" "$words" "$cword" >out 2>err
    no_err
    printf '%s\n' "$want_words" "complete -o filenames -F _mknt mknt" >want
    same out want
  done
}

case_output_failures() {
  demo_files
  run 1 get d/demo.mknt --format s16 --name 1 -o nodir/x.bin
  err_says "mknt: nodir/x.bin: cannot create a file next to it: No such file or directory"
  local got=0
  "$mknt" get d/demo.mknt --format s16 --name 1 >/dev/full 2>err || got=$?
  [ "$got" = 1 ] || failed "writing to a full device: exit status $got"
  err_says "mknt: standard output: cannot write: No space left on device"
  # A failed write ends the command with one message, whatever it was
  # writing: records, help or the version.
  local -a full=("list d/demo.mknt" "dump d/demo.mknt" "dump d/demo.mknt d/demo.mknt"
                 "--help" "list --help" "--version" "scan d/demo.mknt")
  for args in "${full[@]}"; do
    got=0
    # shellcheck disable=SC2086
    "$mknt" $args >/dev/full 2>err || got=$?
    [ "$got" = 1 ] || failed "mknt $args >/dev/full: exit status $got"
    err_says "mknt: standard output: cannot write: No space left on device"
  done
  # A closed pipe: SIGPIPE ends mknt without a word; where SIGPIPE is
  # ignored, the failed write is exit status 1 with one message.
  { printf '{"mknt_json": 1, "section1": {"records": [{"format": "char", "name_id": 1, "values": "'
    head -c 1000000 /dev/zero | tr '\0' x && printf '"}]}}'; } >mid.json
  "$mknt" build mid.json -o mid.mknt
  { "$mknt" json mid.mknt 2>err; echo $? >status; } | head -c 1 >/dev/null
  [ "$(cat status)" = 141 ] || failed "json into a closed pipe: exit status $(cat status)"
  no_err
  (trap '' PIPE && { "$mknt" json mid.mknt 2>err; echo $? >status; } | head -c 1 >/dev/null)
  [ "$(cat status)" = 1 ] || failed "json into a closed pipe, SIGPIPE ignored: exit status $(cat status)"
  err_says "mknt: standard output: cannot write: Broken pipe"
  # A device given as the output is written through, not replaced.
  run 0 json d/demo.mknt -o /dev/null
  [ -c /dev/null ] || failed "/dev/null is no longer a device"
  run 1 demo --dir d/demo.mknt
}

case_manpage() {
  command -v groff >/dev/null || { echo "groff is not installed"; exit 77; }
  local page
  page=$(dirname "$expected")/../mknt.1
  groff -man -ww -z "$page" 2>err || failed "groff could not read mknt.1"
  no_err
  # Every command the tool has is described on the page.
  for command in check list dump get swap json build scan diff demo; do
    grep -q "^\.B mknt $command" "$page" || failed "mknt.1 lacks mknt $command"
  done
  # The page beside the tool (the one installed) names the version that
  # mknt --version gives; the source's title line leaves it to the build.
  local built version
  built=$(dirname "$mknt")/mknt.1
  grep -q '^\.TH MKNT 1 "[0-9]*" "libox_mkn" ' "$page" || failed "mknt.1's title line carries a version"
  if [ -e "$built" ]; then
    version=$(sed -n 's/^\.TH MKNT 1 "[0-9]*" "libox_mkn \([^"]*\)".*/\1/p' "$built")
    [ "mknt $version" = "$("$mknt" --version)" ] || failed "the page says $version, mknt --version $("$mknt" --version)"
    groff -man -ww -z "$built" 2>err || failed "groff could not read the built mknt.1"
  fi
}

# Exit status and messages: a record asked for and not found, scrambled
# records passed over, the same check of an option in every command, "--",
# --version and --help after a command, the checksum warning, and a
# --key-file argument that is never repeated.
case_exit_codes() {
  demo_files
  # Asked for by name id or by name, and not there: exit 1 with a message.
  local -a missing=(
    "dump d/demo.mknt --name 12|mknt: d/demo.mknt: holds no record of name id 12"
    "dump d/demo.mknt --name DEMO_NONE --names d/names.h|mknt: d/names.h: its table of names has no entry DEMO_NONE"
    "get d/demo.mknt --format s16 --name DEMO_NONE --names d/names.h|mknt: d/names.h: its table of names has no entry DEMO_NONE"
    "get d/demo.mknt --format s16 --name 12|mknt: d/demo.mknt: holds no record of format s16 and name id 12"
  )
  local entry
  for entry in "${missing[@]}"; do
    # shellcheck disable=SC2086
    run 1 ${entry%%|*}
    no_out
    err_says "${entry#*|}"
  done
  run 0 get d/demo.mknt --format s16 --name DEMO_GAIN --names d/names.h
  [ "$(bytes_of out)" = "$(host_bytes 2 "01 00 fe ff 2c 01")" ] || failed "get --name DEMO_GAIN"
  run 0 dump d/demo.mknt --name DEMO_LABEL --names d/names.h
  printf 'DEMO_LABEL left channel\n' >want && same out want
  run 2 dump d/demo.mknt --name DEMO_LABEL
  err_says "mknt: --name DEMO_LABEL: a name needs --names HEADER"

  # Scrambled records passed over: the library's output, and a count on
  # standard error; exit 1 only when the record was asked for.
  local passed="mknt: d/demo.mknt: 1 scrambled record not shown (key id 37)"
  run 0 dump d/demo.mknt --names d/names.h
  out_is dump.names.out
  err_says "$passed; give the key with --key-file or MKNT_KEY"
  printf '00112233445566778899aabbccddeeff\n' >other.key
  run 0 dump d/demo.mknt --names d/names.h --key-file other.key
  out_is dump.names.out
  err_says "$passed; the key given has key id 253"
  run 1 dump d/demo.mknt --name DEMO_SERIAL --names d/names.h
  no_out
  err_says "$passed; give the key with --key-file or MKNT_KEY"
  run 1 dump d/demo.mknt --name 11 --raw
  no_out
  run 0 dump d/demo.mknt --name 11 --key-file d/demo.key
  no_err

  # One check and one message per option, whichever command takes it.
  local -a bad_values=(
    "--name 70000|--name: Value 70000 not in range 0 to 65535"
    "--name -1|--name: Value -1 not in range 0 to 65535"
    "--name 0x10000|--name: Value 0x10000 not in range 0 to 65535"
    "--name 1.5|--name: \"1.5\" is not an integer (decimal or 0x hex)"
    "--offset 12abc|--offset: \"12abc\" is not an integer (decimal or 0x hex)"
    "--offset 18446744073709551616|--offset: Value 18446744073709551616 not in range 0 to 18446744073709551615"
    "--length -3|--length: Value -3 not in range 0 to 18446744073709551615"
  )
  local command
  for entry in "${bad_values[@]}"; do
    for command in "dump d/demo.mknt" "get d/demo.mknt --format s16" check list json swap; do
      case "$entry:$command" in --name*:check | --name*:list | --name*:json | --name*:swap) continue ;; esac
      [ "${command%% *}" = "$command" ] && command="$command d/demo.mknt"
      # shellcheck disable=SC2086
      run 2 $command ${entry%%|*}
      err_says "mknt ${command%% *}: ${entry#*|} (see mknt ${command%% *} --help)"
    done
  done

  # "--" ends the options in every command; --version and --help follow any.
  cp d/demo.mknt ./-dash.mknt
  local -a after_dashes=(
    "check -- -dash.mknt" "list -- -dash.mknt" "dump -- -dash.mknt"
    "get --format s16 --name 1 -- -dash.mknt" "swap -o s.mknt -- -dash.mknt"
    "json -o j.json -- -dash.mknt" "build -o b.mknt -- -j.json" "scan -- -dash.mknt"
    "diff -- -dash.mknt d/demo.mknt"
  )
  "$mknt" json d/demo.mknt -o ./-j.json
  for command in "${after_dashes[@]}"; do
    # shellcheck disable=SC2086
    run 0 $command
  done
  same b.mknt d/demo.mknt
  for command in check list dump get swap json build scan diff demo; do
    run 0 $command --version
    out_is version.out
    run 0 $command d/demo.mknt --help
    grep -q "^Usage: mknt $command" out || failed "mknt $command FILE --help"
  done

  # A checksum that does not hold: list, dump and json warn, and still show
  # the records.
  cp d/demo.mknt checksum.mknt && poke checksum.mknt 20 "$(word 0xf01)"
  local warning="mknt: checksum.mknt: warning: the checksum holds by neither rule (byte sum of the records, word sum of the blob): it is 0x00000f01, the byte sum $byte_sum, the word sum $word_sum"
  run 0 list checksum.mknt
  out_is list.plain.out
  err_says "$warning"
  run 0 dump checksum.mknt --name 1
  printf '1:  1 -2 300\n' >want && same out want
  err_says "$warning"
  run 0 json checksum.mknt -o checksum.json
  err_says "$warning"

  # A --key-file argument that is no readable file is never repeated: it
  # may be the key itself.
  local hex=00112233445566778899aabbccddeeff
  for command in "dump d/demo.mknt" "get d/demo.mknt --format u32 --name 11" \
    "json d/demo.mknt" "build ./-j.json -o k.mknt" "demo --dir kd"; do
    # shellcheck disable=SC2086
    run 1 $command --key-file "$hex"
    err_says "mknt: --key-file: cannot open: No such file or directory"
  done
  mkdir key.dir
  run 1 dump d/demo.mknt --key-file key.dir
  err_says "mknt: --key-file: cannot read: Is a directory"
}

# Input of any size: the header is judged before the rest is read, several
# files go on past a failure, and a blob may start inside a larger file.
case_inputs() {
  demo_files
  # limited CMD...: CMD under a memory limit far below the 4 GiB that a
  # header can claim.  A sanitizer build cannot start under one; it runs the
  # same cases without it.
  local limit=400000
  (ulimit -v $limit && "$mknt" --version) >/dev/null 2>&1 || limit=unlimited
  limited() {
    if [ $limit = unlimited ]; then "$@"; else (ulimit -v $limit && "$@"); fi
  }
  # /dev/zero is refused from its first bytes, by name, and the next file
  # is still checked, within a small memory limit.
  local got=0
  limited "$mknt" check /dev/zero d/demo.mknt >out 2>err || got=$?
  [ "$got" = 1 ] || failed "check /dev/zero d/demo.mknt: exit status $got"
  printf '%s\n' '/dev/zero: invalid: not an MKNT blob: the first word is the magic in neither byte order: it starts with the bytes 00000000, not "MKNT" or "TNKM"' \
    'd/demo.mknt: valid: host byte order, 168 bytes, 6 records, byte-sum checksum' >want
  same out want
  # A header that claims 4 GiB in a 34-byte file, and in a pipe that ends.
  printf 'MKNT\377\377\377\3770123456789abcdef0123456789' >huge.mknt
  got=0
  limited "$mknt" list huge.mknt >out 2>err || got=$?
  [ "$got" = 1 ] || failed "list huge.mknt: exit status $got"
  err_says "mknt: huge.mknt: truncated: the size word claims more bytes than there are: 4294967295, and there are only 34"
  got=0
  limited "$mknt" dump - < <(cat huge.mknt) >out 2>err || got=$?
  [ "$got" = 1 ] || failed "dump - from a pipe: exit status $got"
  err_says "mknt: standard input: truncated: the size word claims more bytes than there are: 4294967295, and there are only 34"

  # Several files: head's "==> FILE <==" lines, a failure reported with its
  # name, the rest still shown, exit 1.
  run 1 dump d/demo.mknt missing.mknt huge.mknt - --names d/names.h --key-file d/demo.key <d/demo.mknt
  out_is dump.several.out
  err_is dump.several.err
  run 0 list d/demo.mknt d/demo.mknt
  out_is list.several.out
  # --json: one array of {file, records} however many files; a file that
  # fails is left out (and named on standard error).
  run 0 list d/demo.mknt d/demo.mknt --json
  jq -e 'length == 2 and .[0].file == "d/demo.mknt" and (.[1].records | length) == 6' out >/dev/null ||
    failed "list --json of two files"
  run 1 list d/demo.mknt missing.mknt --json
  jq -e 'length == 1 and .[0].file == "d/demo.mknt"' out >/dev/null || failed "list --json with a file missing"
  run 1 list missing.mknt --json
  printf '[]\n' >want && same out want
  run 0 dump d/demo.mknt  # one file: no "==>" line
  out_is dump.plain.out

  # A blob inside a larger file: the same --offset in each file, and
  # --length bounding it; every reading command takes them.
  { head -c 100 /dev/urandom && cat d/demo.mknt && printf 'tail'; } >inside.bin
  { head -c 100 /dev/zero && cat d/demo.mknt; } >inside2.bin
  run 0 check --offset 100 inside.bin inside2.bin
  printf '%s\n' 'inside.bin: valid: host byte order, 168 bytes, 6 records, byte-sum checksum, 4 bytes after it ignored' \
    'inside2.bin: valid: host byte order, 168 bytes, 6 records, byte-sum checksum' >want
  same out want
  run 0 check --offset 0x64 --length 168 - <inside.bin
  printf 'standard input: valid: host byte order, 168 bytes, 6 records, byte-sum checksum\n' >want
  same out want
  run 0 check --offset 100 --length 170 - < <(cat inside.bin)  # a pipe
  printf 'standard input: valid: host byte order, 168 bytes, 6 records, byte-sum checksum, 2 bytes after it ignored\n' >want
  same out want
  # list's offsets are the file's: each row 100 bytes on from the blob's own.
  run 0 list --offset 100 inside.bin --names d/names.h
  awk 'NR == 1 { print; next } { printf "%8d%s\n", $1 + 100, substr($0, 9) }' "$(expected_file list.names.out)" >want
  same out want
  run 0 list --offset 100 inside.bin --json
  [ "$(jq -c '[.[0].records[].offset]' out)" = "[124,138,154,174,236,256]" ] ||
    failed "list --offset 100 --json: offsets $(jq -c '[.[0].records[].offset]' out)"
  run 0 dump --offset 100 inside.bin --names d/names.h --key-file d/demo.key
  out_is dump.key.out
  run 0 get --offset 100 inside.bin --format char --name 3
  printf 'left channel' >want && same out want
  run 0 json --offset 100 inside.bin --names d/names.h
  out_is json.names.out
  run 0 swap --offset 100 --length 168 inside.bin -o s.mknt
  "$mknt" swap d/demo.mknt -o want.mknt && same s.mknt want.mknt
  run 2 swap --offset 100 inside.bin --in-place
  err_says "mknt: swap: --in-place replaces a whole file; with --offset or --length give -o OUT"
  local -a refused=(
    "check --offset 100 --length 100 inside.bin|1|inside.bin: invalid: truncated: the size word claims more bytes than there are: 168, and there are only 100|"
    "list --offset 1000 inside.bin|1||mknt: inside.bin: nothing at offset 1000"
    "dump --offset 272 inside.bin|1||mknt: inside.bin: nothing at offset 272"
    "check --offset 1000 inside.bin|1|inside.bin: invalid: nothing at offset 1000|"
    "check --offset 272 inside.bin|1|inside.bin: invalid: nothing at offset 272|"
    "check --length 0 inside.bin|1|inside.bin: invalid: nothing to read: --length 0|"
    "list --offset 100 --length 0 inside.bin|1||mknt: inside.bin: nothing to read: --length 0"
    "get --offset 101 inside.bin --format s16 --name 1|1||mknt: inside.bin: not an MKNT blob: the first word is the magic in neither byte order: it starts with the bytes $(bytes_of inside.bin 101 4 | tr -d ' '), not \"MKNT\" or \"TNKM\""
  )
  local entry want_out want_err rest
  for entry in "${refused[@]}"; do
    IFS='|' read -r command got want_out want_err <<<"$entry"
    # shellcheck disable=SC2086
    run "$got" $command
    printf '%b' "${want_out:+$want_out\n}" >want && same out want
    printf '%b' "${want_err:+$want_err\n}" >want && same err want
  done
  return 0
}

# scan: the blobs inside a larger file, in either byte order, past false
# candidates (a magic whose size reaches past the end, magic bytes in a row,
# a copy with a wrong checksum, a truncated copy).  check accepts the bytes
# from every offset that scan reports and from no other offset where a
# magic stands.
case_scan() {
  demo_files
  "$mknt" swap d/demo.mknt -o s.mknt
  cp d/demo.mknt bad.mknt && poke bad.mknt 20 "$(word 0xf01)"
  { printf 'MKNT\377\377\377\177' && head -c 1001 /dev/zero | tr '\0' x && cat d/demo.mknt &&
    printf 'TNKMTNKM' && cat s.mknt bad.mknt && head -c 100 d/demo.mknt; } >image.bin
  run 0 scan image.bin d/demo.mknt
  no_err
  out_is scan.out
  run 0 scan image.bin --json
  out_is scan.json.out
  # Standard input, a pipe: read as a stream, the same blobs.
  run 0 scan - < <(cat image.bin)
  grep '^image.bin:' "$(expected_file scan.out)" | sed 's/^image.bin:/standard input:/' >want
  same out want
  local offset reported
  reported=$(grep -o 'offset [0-9]*' "$(expected_file scan.out)" | head -2 | cut -d' ' -f2 | tr '\n' ' ')
  [ "$reported" = "1009 1185 " ] || failed "scan.out reports $reported"
  for offset in $(grep -obUaE 'MKNT|TNKM' image.bin | cut -d: -f1); do
    if [[ " $reported" == *" $offset "* ]]; then
      "$mknt" check --offset "$offset" image.bin >/dev/null ||
        failed "check refuses the blob scan found at $offset"
    else
      "$mknt" check --offset "$offset" image.bin >/dev/null 2>&1 &&
        failed "check accepts a blob at $offset that scan did not report"
    fi
  done
  # No blob: exit status 1, nothing printed.  A file that cannot be read is
  # named and the others are still scanned.
  run 1 scan d/names.h
  no_out
  no_err
  run 1 scan missing.bin d/demo.mknt
  grep -q '^d/demo.mknt: offset 0 (0x0): 168 bytes' out || failed "scan after a missing file"
  err_says "mknt: missing.bin: cannot open: No such file or directory"
  run 2 scan

  # --offset and --length: a part of each file, the offsets still the
  # file's; --limit: the first blobs only, and a note that it stopped.
  local -a parts=(
    "--offset 1009|1009 1185"
    "--offset 1010|1185"
    "--offset 1010 --length 343|1185"
    "--offset 1010 --length 342|"
    "--limit 1|1009"
    "--offset 0x3f2 --limit 1|1185"
  )
  local entry want input
  for entry in "${parts[@]}"; do
    for input in image.bin -; do
      # shellcheck disable=SC2086
      want=${entry#*|}
      run "$([ -n "$want" ] && echo 0 || echo 1)" scan ${entry%%|*} "$input" < <(cat image.bin)
      [ "$(grep -o 'offset [0-9]*' out | cut -d' ' -f2 | tr '\n' ' ')" = "${want:+$want }" ] ||
        failed "scan ${entry%%|*} $input: $(grep -o 'offset [0-9]*' out | tr '\n' ' ')"
    done
  done
  run 0 scan --limit 1 image.bin d/demo.mknt
  printf '%s\n' "mknt: image.bin: --limit 1 reached: the scan stopped there" \
    "mknt: d/demo.mknt: --limit 1 reached: the scan stopped there" >want.err
  same err want.err
  run 0 scan --offset 1000 --length 400 --json image.bin
  [ "$(jq -c '.[0] | [.offset, .length, [.blobs[].offset]]' out)" = "[1000,400,[1009,1185]]" ] ||
    failed "scan --json of a part: $(jq -c '.[0] | [.offset, .length]' out)"
  run 1 scan --offset 100000 image.bin
  err_says "mknt: image.bin: nothing at offset 100000"
  run 2 scan --limit x image.bin
  err_says 'mknt scan: --limit: "x" is not an integer (decimal or 0x hex) (see mknt scan --help)'
  # A progress line on a terminal, for an input of 256 MiB or more, and
  # none when standard error is no terminal.
  if command -v script >/dev/null; then
    truncate -s 300M zeros.bin
    script -qec "$(printf '%q ' "$mknt" scan zeros.bin)" /dev/null >out 2>&1 </dev/null
    grep -q 'mknt: zeros.bin: scanned 256 MiB of 300 MiB' out || failed "no progress line on a terminal: $(tr '\r' '\n' <out | tail -3)"
    run 1 scan zeros.bin
    no_err
  fi
}

# diff: exit 0 when equal (also across byte orders), 1 when different, 2 on
# trouble; the scrambled record by its stored bytes, or by its values with
# the key.
case_diff() {
  demo_files
  "$mknt" swap d/demo.mknt -o s.mknt
  run 0 diff d/demo.mknt s.mknt
  no_out
  no_err
  cp d/demo.mknt b.mknt
  poke b.mknt 16 "$(word 1)"          # header flags
  poke b.mknt 34 "$(word 0xfffd 2)"   # DEMO_GAIN: -2 becomes -3
  poke b.mknt 60 "$(word 4 2)"        # DEMO_LABEL's name id: 3 becomes 4
  # DEMO_SERIAL's low byte, stored at 164 or 167: 0x63 flipped (the stored
  # byte shown by diff without the key), and 20240611 becomes 20240512.
  local low stored
  low=$(on_order 164 167)
  stored=$(bytes_of d/demo.mknt "$low" 1 | tr -d ' ')
  poke b.mknt "$low" "$(printf '\\%03o' $((0x$stored ^ 0x63)))"
  run 1 diff d/demo.mknt b.mknt
  # The edits break b.mknt's checksum: diff warns as list does.
  "$mknt" list b.mknt >/dev/null 2>want.err
  grep -q '^mknt: b.mknt: warning: the checksum holds by neither rule' want.err ||
    failed "list b.mknt: no checksum warning"
  same err want.err
  out_is diff.out
  run 1 diff s.mknt b.mknt
  out_is diff.out
  run 1 diff d/demo.mknt b.mknt --key-file d/demo.key
  out_is diff.key.out
  run 1 diff d/demo.mknt b.mknt --json
  out_is diff.json.out
  # --names labels each record as list names it: the same report with the
  # names after the name ids ("name 4" has none), and "name" in the JSON.
  run 1 diff d/demo.mknt b.mknt --names d/names.h
  sed 's/ "DEMO_[A-Z]*"//' out >unnamed
  same unnamed "$(expected_file diff.out)"
  [ "$(grep -o 'name [0-9]* "[A-Z_]*"' out | tr '\n' ,)" = 'name 1 "DEMO_GAIN",name 3 "DEMO_LABEL",name 11 "DEMO_SERIAL",' ] ||
    failed "diff --names: $(cat out)"
  run 1 diff d/demo.mknt b.mknt --names d/names.h --json
  [ "$(jq -c '[.records[] | .name]' out)" = '["DEMO_GAIN","DEMO_LABEL","DEMO_SERIAL",null]' ] ||
    failed "diff --names --json: $(jq -c '[.records[] | .name]' out)"
  # --enum and --strict-names as list takes them: a name warning is trouble
  # (exit 2, as for diff(1)) before anything is printed.
  sed 's/ox_mkn_dnid/sensor_name_t/' d/names.h >custom.h
  run 1 diff d/demo.mknt b.mknt --names custom.h --enum sensor_name_t
  grep -q '^changed: s16 name 1 "DEMO_GAIN"$' out || failed "diff --enum: $(cat out)"
  printf 'typedef enum { A = 1, B = 2, C = 3 } ox_mkn_dnid;\n' >comma.h
  run 2 diff d/demo.mknt b.mknt --names comma.h --strict-names
  no_out
  printf '%s\n' "mknt: comma.h:1: warning: C is dropped: no comma follows it, so the table has no entry for it (C gives it 3)" \
    "mknt: comma.h: --strict-names: 1 warning about the names" >want.err
  same err want.err
  run 2 diff d/demo.mknt missing.mknt
  err_says "mknt: missing.mknt: cannot open: No such file or directory"
  head -c 100 d/demo.mknt >truncated.mknt
  run 2 diff truncated.mknt d/demo.mknt
  err_says "mknt: truncated.mknt: truncated: the size word claims more bytes than there are: 168, and there are only 100"
  # The same offset in both files.
  { printf 'pad' && cat d/demo.mknt; } >a.bin
  { printf 'PAD' && cat b.mknt; } >b.bin
  run 1 diff --offset 3 a.bin b.bin
  out_is diff.out
  run 2 diff d/demo.mknt
  no_out

  # The demo's label changed: the texts quoted, their spaces as they are.
  "$mknt" json d/demo.mknt | sed 's/"left channel"/"right channel"/' >label.json
  "$mknt" build label.json -o label.mknt
  run 1 diff d/demo.mknt label.mknt --names d/names.h
  no_err
  grep -qxF '  "left channel" -> "right channel"' out || failed "diff of the label: $(cat out)"
  grep -qxF 'changed: char name 3 "DEMO_LABEL" (12 elements -> 13, 20 -> 21 bytes)' out ||
    failed "diff of the label: $(cat out)"

  # Fillers that differ only in length: the pair changed, with no element
  # lines (their bytes are zero on both sides), either way round.
  local doc='{"mknt_json": 1, "section1": {"capacity": CAP, "records": [{"format": "u8", "name_id": 1, "values": [7]}]}, "section2": {"records": [{"format": "u16", "name_id": 2, "values": [9]}]}}'
  printf '%s\n' "${doc/CAP/64}" >short.json
  printf '%s\n' "${doc/CAP/80}" >long.json
  "$mknt" build short.json -o short.mknt && "$mknt" build long.json -o long.mknt
  run 1 diff short.mknt long.mknt
  no_err
  printf '%s\n' "header size: 98 -> 114" "header checksum: 0x00000063 -> 0x00000073" \
    "changed: filler (47 elements -> 63, 55 -> 71 bytes)" >want
  same out want
  run 1 diff long.mknt short.mknt
  printf '%s\n' "header size: 114 -> 98" "header checksum: 0x00000073 -> 0x00000063" \
    "changed: filler (63 elements -> 47, 71 -> 55 bytes)" >want
  same out want
  # A record of format 0 and name 0 under key id 37 is no filler (the
  # library's filler has key id 0): it is named as any record and its zero
  # bytes compared as any others.
  doc='{"mknt_json": 1, "section1": {"records": [{"format": "u8", "name_id": 1, "values": [7]}, {"format": "none", "name_id": 0, "key_id": 37, "stored": "STORED"}]}}'
  printf '%s\n' "${doc/STORED/0000}" >k2.json
  printf '%s\n' "${doc/STORED/000000}" >k3.json
  "$mknt" build k2.json -o k2.mknt && "$mknt" build k3.json -o k3.mknt
  run 1 diff k2.mknt k3.mknt
  no_err
  printf '%s\n' "header size: 43 -> 44" "header checksum: 0x00000042 -> 0x00000043" \
    "changed: none name 0 (2 elements -> 3, 10 -> 11 bytes, stored bytes compared)" \
    "  [2] - -> 0x00" >want
  same out want
}

# Header shapes the name checker reads right, each with the exact warnings
# (none where there is nothing to say) and the names list then shows for
# records 1, 2 and 3.
case_name_shapes() {
  demo_files
  local -a rows=(
    'shift|typedef enum {\n    A = 1,\n    B = 1<<1,\n    C = 3,\n} ox_mkn_dnid;\n|A - C|mknt: shift.h:3: warning: B = 1<<1 is read as 1, its leading digits (an expression mknt does not evaluate); the table names record 1 "A"'
    'nospace|typedef enum { A = 1,B = 2, } ox_mkn_dnid;\n|A B -|'
    'top|typedef enum {\n    A = 65535,\n    B = 65535 << 0,\n} ox_mkn_dnid;\n|- - -|mknt: top.h:3: warning: B = 65535 << 0 is read as 65535, its leading digits (an expression mknt does not evaluate); the table names record 65535 "A"'
    'ifdef|typedef enum {\n#ifdef HAVE_A\n    A = 1,\n#endif\n    B = 2,\n} ox_mkn_dnid;\n|#ifdefHAVE_AA #endifB -|mknt: ifdef.h:2: warning: #ifdef HAVE_A is not preprocessed: the table reads it as part of the name "#ifdefHAVE_AA", the name of A\nmknt: ifdef.h:4: warning: #endif is not preprocessed: the table reads it as part of the name "#endifB", the name of B'
    'indented|typedef enum {\n    #ifdef HAVE_A\n    A = 1,\n    #endif\n    B = 2,\n} ox_mkn_dnid;\n|#ifdefHAVE_AA #endifB -|mknt: indented.h:2: warning: #ifdef HAVE_A is not preprocessed: the table reads it as part of the name "#ifdefHAVE_AA", the name of A\nmknt: indented.h:4: warning: #endif is not preprocessed: the table reads it as part of the name "#endifB", the name of B'
    'nextline|typedef enum {\n    A = 1,\n    B =\n        0x2,\n    C = 3,\n} ox_mkn_dnid;\n|A - C|mknt: nextline.h:3: warning: B = 0x2 is read as 0; C gives it 2'
    'backslash|typedef enum {\n    A = 1,\n    B\\C = 2,\n    D = 3,\n} ox_mkn_dnid;\n|A B\\C D|mknt: backslash.h:3: warning: B\\C is no C identifier (C refuses it); the table names it "B\\\\C"'
    'comment|typedef enum {\n    A = 1,\n    B = 2,\n/* the end */} ox_mkn_dnid;\n|A B -|'
    'comment_last|typedef enum {\n    A = 1,\n    B = 2 /* two */} ox_mkn_dnid;\n|A - -|mknt: comment_last.h:3: warning: B is dropped: no comma follows it, so the table has no entry for it (C gives it 2)'
    'guard|#ifndef NAMES_H\n#define NAMES_H\ntypedef enum { A = 1, B = 2, } ox_mkn_dnid;\n#endif\n|A B -|'
    'if0|/* #if 1 */\n#if 0\ntypedef enum { A = 1, } ox_mkn_dnid;\n#endif\n|A - -|mknt: if0.h:2: warning: the names come from a declaration in this preprocessor branch (#if 0), which mknt does not evaluate: a compiler never takes it (declaration at line 3)'
    'disabled|typedef enum {\n    A = 1,\n} ox_mkn_dnid;\n#if 0\ntypedef enum {\n    X = 1,\n} ox_mkn_dnid;\n#endif\n|X - -|mknt: disabled.h:3: warning: this declaration of ox_mkn_dnid is replaced by the one at line 7, which gives the table\nmknt: disabled.h:4: warning: the names come from a declaration in this preprocessor branch (#if 0), which mknt does not evaluate: a compiler never takes it (declaration at line 7)'
    'else|#ifndef NAMES_H\n#define NAMES_H\n#ifdef NEW_NAMES\ntypedef enum { A = 1, } ox_mkn_dnid;\n  #  else\ntypedef enum { B = 1, } ox_mkn_dnid;\n#endif\n#endif\n|B - -|mknt: else.h:4: warning: this declaration of ox_mkn_dnid is replaced by the one at line 6, which gives the table\nmknt: else.h:5: warning: the names come from a declaration in this preprocessor branch (# else of #ifdef NEW_NAMES at line 3), which mknt does not evaluate: a compiler may not take it (declaration at line 6)'
  )
  local entry file rest names
  for entry in "${rows[@]}"; do
    file=${entry%%|*} rest=${entry#*|}
    printf '%b' "${rest%%|*}" >"$file.h"
    rest=${rest#*|} names=${rest%%|*}
    run 0 list d/demo.mknt --names "$file.h"
    if [ -z "${rest#*|}" ]; then no_err; else printf '%b\n' "${rest#*|}" >want.err && same err want.err; fi
    [ "$(awk 'NR > 1 && NR < 5 { printf "%s%s", sep, $6; sep = " " }' out)" = "$(printf '%b' "$names")" ] ||
      failed "$file.h: records 1 to 3 named $(awk 'NR > 1 && NR < 5 { printf "%s ", $6 }' out), expected $names"
  done
}

# Headers that a C compiler reads otherwise than the library: every command
# keeps the library's table (dump prints what the library prints), and
# standard error says where that table differs, once per problem, with the
# line; --strict-names makes any such warning exit 1 before any output.
case_names() {
  demo_files
  local -a headers=(
    'comma|typedef enum { A = 1, B = 2, C = 3 } ox_mkn_dnid;\n'
    'hex|typedef enum {\n    A = 0x1,\n    B = 0x2,\n    C = 3,\n} ox_mkn_dnid;\n'
    'paren|typedef enum {\n    A = (1),\n    B = 2,\n    C = 3,\n} ox_mkn_dnid;\n'
    'shift|typedef enum {\n    A = 1,\n    B = 1 << 1,\n    C = 3,\n} ox_mkn_dnid;\n'
    'ifdef|typedef enum {\n    A = 1,\n#ifdef HAVE_B\n    B = 2,\n#endif\n    C = 3,\n} ox_mkn_dnid;\n'
    'none|enum ox_mkn_dnid { A = 1, B = 2, C = 3, };\n'
    'replaced|typedef enum { A = 1, B = 2, C = 3, } ox_mkn_dnid;\ntypedef enum { X = 1, } ox_mkn_dnid;\n'
    'clean|typedef enum {\n    A = 1, /* , = */\n    B,\n    C, // last\n} ox_mkn_dnid;\n'
  )
  local entry name
  for entry in "${headers[@]}"; do printf '%b' "${entry#*|}" >"${entry%%|*}.h"; done
  local n
  for n in 256 300; do
    { echo 'typedef enum {'
      for ((i = 0; i < n; i++)); do echo "    E$i = $i,"; done
      echo '} ox_mkn_dnid;'; } >"wrap$n.h"
  done
  : >all.out
  : >all.err
  for name in comma hex paren shift ifdef none replaced clean wrap256 wrap300; do
    run 0 dump d/demo.mknt --names "$name.h" --key-file d/demo.key
    { echo "== $name.h" && cat out; } >>all.out
    { echo "== $name.h" && cat err; } >>all.err
    # The library's dump, unchanged by the warnings.
    "$mknt" dump d/demo.mknt --names "$name.h" --key-file d/demo.key 2>/dev/null >again
    same out again
  done
  same all.out "$(expected_file names.dump.out)"
  same all.err "$(expected_file names.dump.err)"
  # A header read from standard input.
  run 0 list d/demo.mknt --names - <comma.h
  err_says "mknt: standard input:1: warning: C is dropped: no comma follows it, so the table has no entry for it (C gives it 3)"

  # Every command that takes --names warns alike; with --strict-names it
  # exits 1 before anything is printed.
  local warning="mknt: comma.h:1: warning: C is dropped: no comma follows it, so the table has no entry for it (C gives it 3)"
  local command
  for command in "list d/demo.mknt" "dump d/demo.mknt --key-file d/demo.key" "json d/demo.mknt" \
    "get d/demo.mknt --format s16 --name A"; do
    # shellcheck disable=SC2086
    run 0 $command --names comma.h
    err_says "$warning"
    # shellcheck disable=SC2086
    run 1 $command --names comma.h --strict-names
    no_out
    printf '%s\n%s\n' "$warning" "mknt: comma.h: --strict-names: 1 warning about the names" >want.err
    same err want.err
    # shellcheck disable=SC2086
    run 0 $command --names clean.h --strict-names
    no_err
  done
  run 1 json d/demo.mknt --names hex.h --strict-names -o strict.json
  absent strict.json
  run 2 list d/demo.mknt --strict-names
  err_says "mknt: --strict-names needs --names HEADER"
}

# JSON documents build refuses before or while parsing, each with one short
# line that names the file and, where there is one, the JSON path: nesting
# past the depth limit (checked before the parser descends), a NUL after the
# document, a key given twice, a number past a double's range, a value of
# megabytes in a message.
case_json_limits() {
  demo_files
  local deep="mknt: deep.json: nested deeper than 64 levels of arrays and objects at line 1, column 83: mknt reads documents up to 64 deep (one of mknt json has 5)"
  # nested LEVELS: a document whose "x" holds LEVELS - 1 nested arrays.
  nested() { python3 -c "import sys; n = int(sys.argv[1]) - 1; print('{\"mknt_json\":1,\"x\":' + '[' * n + ']' * n + ',\"y\":1}')" "$1"; }
  nested 100001 >deep.json
  run 1 build deep.json -o x.mknt
  err_says "$deep"
  absent x.mknt
  nested 65 >deep.json
  run 1 build deep.json -o x.mknt
  err_says "$deep"
  nested 64 >deep.json # at the limit: parsed, then refused for its field
  run 1 build deep.json -o x.mknt
  err_says "mknt: deep.json: .x: unknown field (the fields here are mknt_json, byte_order, header, section1, section2)"
  "$mknt" json d/demo.mknt -o doc.json
  local -a refused=(
    '{"mknt_json":1}\0|mknt: doc.json: not JSON: a NUL byte at line 1, column 16 (a document is text, and nothing follows its end)'
    '{"mknt_json":1, "mknt_json":1}|mknt: doc.json: "mknt_json" is given twice in one object (a document gives each field once)'
    '{"mknt_json":1, "section1": {"records": [{"format": "u8", "name_id": 1, "format": "s8", "values": []}]}}|mknt: doc.json: .section1.records[0]: "format" is given twice in one object (a document gives each field once)'
    '{"mknt_json":1, "section1": {"records": [{"format": "f64", "name_id": 1, "values": [1, 1e400]}]}}|mknt: doc.json: .section1.records[0].values[1]: 1e400 is too large for a JSON number (a double, at most about 1.8e308)'
    '{"mknt_json":1, "section1": {"records": [{"format": "f64", "name_id": 1, "values": [-1e400]}]}}|mknt: doc.json: .section1.records[0].values[0]: -1e400 is too large for a JSON number (a double, at most about 1.8e308)'
  )
  local entry
  for entry in "${refused[@]}"; do
    printf "${entry%%|*}" >doc.json
    run 1 build doc.json -o x.mknt
    err_says "${entry#*|}"
    absent x.mknt
  done
  # Values of megabytes are cut in messages, with their size.  Each row:
  # the document's text before and after a million x, and the message.
  local x63
  x63=$(printf 'x%.0s' {1..63})
  local -a long=(
    "{\"mknt_json\":1, \"section1\": {\"records\": [{\"format\": \"s16\", \"name_id\": 1, \"values\": [\"|\"]}]}}|mknt: doc.json: .section1.records[0].values[0]: value \"$x63... (1000002 bytes) is not an integer"
    "{\"mknt_json\":1, \"section1\": {\"records\": [{\"format\": \"|\", \"name_id\": 1}]}}|mknt: doc.json: .section1.records[0]: unknown format \"$x63... (1000002 bytes)"
    "{\"mknt_json\":1, \"|\": 1}|mknt: doc.json: [\"$x63... (1000002 bytes)]: unknown field (the fields here are mknt_json, byte_order, header, section1, section2)"
    "{\"mknt_json\":1, \"section1\": \"||mknt: doc.json: not JSON: parse error at line 1, column 1000030: syntax error while parsing value - invalid string: missing closing quote; last read: '\"$x63... (1000001 bytes)'"
  )
  local before after
  for entry in "${long[@]}"; do
    IFS='|' read -r before after want <<<"$entry"
    { printf '%s' "$before" && head -c 1000000 /dev/zero | tr '\0' x && printf '%s' "$after"; } >doc.json
    run 1 build doc.json -o x.mknt
    err_says "$want"
  done

  # Size: a regular file by its size, before it is read; a device once past
  # the limit; --max-json raises it.
  truncate -s 3G sparse.json
  run 1 build sparse.json -o x.mknt
  err_says "mknt: sparse.json: too large: 3221225472 bytes, more than the 67108864 bytes mknt reads of a JSON document (--max-json N raises it)"
  run 1 build /dev/zero -o x.mknt
  err_says "mknt: /dev/zero: too large: more than the 67108864 bytes mknt reads of a JSON document (--max-json N raises it)"
  "$mknt" json d/demo.mknt -o doc.json
  local size
  size=$(stat -c %s doc.json)
  run 1 build doc.json -o x.mknt --max-json $((size - 1))
  err_says "mknt: doc.json: too large: $size bytes, more than the $((size - 1)) bytes mknt reads of a JSON document (--max-json N raises it)"
  run 1 build - -o x.mknt --max-json $((size - 1)) < <(cat doc.json)
  err_says "mknt: standard input: too large: more than the $((size - 1)) bytes mknt reads of a JSON document (--max-json N raises it)"
  run 0 build doc.json -o x.mknt --max-json "$size"
  same x.mknt d/demo.mknt
  # The same for a C header of names, in every command that reads one.
  truncate -s 1G sparse.h
  for command in "list d/demo.mknt" "dump d/demo.mknt" "json d/demo.mknt" "diff d/demo.mknt d/demo.mknt" \
    "get d/demo.mknt --format s16 --name 1"; do
    # shellcheck disable=SC2086
    run "$([ "${command%% *}" = diff ] && echo 2 || echo 1)" $command --names sparse.h
    err_says "mknt: sparse.h: too large: 1073741824 bytes, more than the 16777216 bytes mknt reads of a C header (--max-header N raises it)"
  done
  run 1 list d/demo.mknt --names /dev/zero
  err_says "mknt: /dev/zero: too large: more than the 16777216 bytes mknt reads of a C header (--max-header N raises it)"
  run 1 list d/demo.mknt --names d/names.h --max-header 100
  err_says "mknt: d/names.h: too large: $(stat -c %s d/names.h) bytes, more than the 100 bytes mknt reads of a C header (--max-header N raises it)"
  run 0 list d/demo.mknt --names d/names.h --max-header 0x1000
  out_is list.names.out
  run 2 build doc.json -o x.mknt --max-json 12k
  err_says 'mknt build: --max-json: "12k" is not an integer (decimal or 0x hex) (see mknt build --help)'
}

# Pipes and FIFOs: a command reads what it needs and answers, however long
# the writer keeps the pipe open or however much more it writes; check
# counts the bytes after the blob only as far as they are there.
case_streams() {
  demo_files
  local got=0
  { cat d/demo.mknt && cat /dev/zero; } | timeout 20 "$mknt" check - >out 2>err
  got=${PIPESTATUS[1]}
  [ "$got" = 0 ] || failed "check of an endless pipe: exit status $got"
  # What follows is counted as far as it is there already, if at all.
  grep -Eq '^standard input: valid: host byte order, 168 bytes, 6 records, byte-sum checksum(, at least [0-9]+ bytes after it ignored)?$' out ||
    failed "check of an endless pipe: $(cat out)"
  for command in "list -" "dump -" "json -" "get - --format s16 --name 1 -o got.bin" "swap - -o s.mknt"; do
    got=0
    # shellcheck disable=SC2086
    { cat d/demo.mknt && cat /dev/zero; } | timeout 20 "$mknt" $command >out 2>err
    got=${PIPESTATUS[1]}
    [ "$got" = 0 ] || failed "mknt $command on an endless pipe: exit status $got"
  done
  # A FIFO whose writer stays open after the blob: the answer comes at once,
  # with no count of what may follow.
  mkfifo fifo
  { cat d/demo.mknt && exec sleep 30; } >fifo &
  local writer=$!
  got=0
  timeout 10 "$mknt" check fifo >out 2>err || got=$?
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  [ "$got" = 0 ] || failed "check of a FIFO held open: exit status $got"
  printf 'fifo: valid: host byte order, 168 bytes, 6 records, byte-sum checksum\n' >want && same out want

  # Memory running out names the file: a header that claims 300 MB, in a
  # file that holds them, under a limit of 200 MB (not in a sanitizer
  # build, which cannot start under one, nor under valgrind, whose allocator
  # aborts where the C++ runtime's throws).
  local under_valgrind=0
  case "${LD_PRELOAD:-}" in *vgpreload*) under_valgrind=1 ;; esac
  if [ "$under_valgrind" = 0 ] && (ulimit -v 200000 && "$mknt" --version) >/dev/null 2>&1; then
    printf 'MKNT\000\243\341\021' >big.mknt && truncate -s 300000000 big.mknt
    [ "$(head -c 8 big.mknt | od -An -tu4 -j4 | tr -d ' ')" = 300000000 ] || [ "$big_endian" = 1 ] || failed "big.mknt's size word"
    if [ "$big_endian" != 1 ]; then
      for command in "list big.mknt" "json big.mknt" "get big.mknt --format s16 --name 1" "diff big.mknt d/demo.mknt"; do
        got=0
        # shellcheck disable=SC2086
        (ulimit -v 200000 && exec "$mknt" $command) >out 2>err || got=$?
        [ "$got" = "$([ "${command%% *}" = diff ] && echo 2 || echo 1)" ] || failed "mknt $command out of memory: exit status $got"
        err_says "mknt: big.mknt: out of memory for its 300000000 bytes"
      done
      got=0
      (ulimit -v 200000 && exec "$mknt" check -) <big.mknt >out 2>err || got=$?
      [ "$got" = 1 ] || failed "check - out of memory: exit status $got"
      err_says "mknt: standard input: out of memory for its 300000000 bytes"
    fi
  else
    echo "no memory limit here: out of memory is not tried"
  fi
}

# Files written over: the replaced file's mode, owner and group kept, a file
# the user may not write refused as the shell's ">" refuses it, other hard
# links left with the old bytes, a name as long as the directory allows, and
# no temporary left by SIGINT, SIGTERM or SIGHUP.
case_outputs() {
  demo_files
  "$mknt" json d/demo.mknt -o doc.json
  local mode
  for mode in 600 444 640 755; do
    if [ "$mode" = 444 ] && [ "$(id -u)" != 0 ]; then
      # Not root: a file without write permission is refused, as by ">".
      printf 'old' >m444.mknt && chmod 444 m444.mknt
      run 1 build doc.json -o m444.mknt
      err_says "mknt: m444.mknt: cannot write: Permission denied"
      [ "$(cat m444.mknt)" = old ] || failed "m444.mknt was replaced"
      continue
    fi
    # A file the user may write (root: any, as with ">") is replaced, its mode kept.
    printf 'old' >"m$mode.mknt" && chmod "$mode" "m$mode.mknt"
    run 0 build doc.json -o "m$mode.mknt"
    same "m$mode.mknt" d/demo.mknt
    [ "$(stat -c %a "m$mode.mknt")" = "$mode" ] || failed "-o over a $mode file made it $(stat -c %a "m$mode.mknt")"
    cp d/demo.mknt "i$mode.mknt" && chmod "$mode" "i$mode.mknt"
    run 0 swap "i$mode.mknt" --in-place --key-file d/demo.key
    [ "$(stat -c %a "i$mode.mknt")" = "$mode" ] || failed "swap --in-place of a $mode file made it $(stat -c %a "i$mode.mknt")"
  done
  # Another link to the file replaced keeps the old bytes.
  printf 'old' >linked.mknt && ln linked.mknt other.mknt
  run 0 build doc.json -o linked.mknt
  same linked.mknt d/demo.mknt
  [ "$(cat other.mknt)" = old ] || failed "the other link changed"
  [ "$(stat -c %h linked.mknt)" = 1 ] || failed "the new file is still linked"
  # The longest name the directory takes, though the temporary's suffix
  # would not fit after it.
  local long
  long=$(printf 'n%.0s' {1..250}).mknt
  run 0 build doc.json -o "$long"
  no_err
  same "$long" d/demo.mknt
  [ "$(ls | grep -c '^nnnn')" = 1 ] || failed "a temporary beside the long name"

  if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    # Owner and group kept: root gives the new file to the old one's owner.
    printf 'old' >owned.mknt && chown nobody:"$(id -gn nobody)" owned.mknt
    run 0 build doc.json -o owned.mknt
    [ "$(stat -c %U:%G owned.mknt)" = "nobody:$(id -gn nobody)" ] || failed "owner not kept: $(stat -c %U:%G owned.mknt)"
    # Another user, in a directory open to all, cannot replace root's 0644
    # file, as the shell cannot write it; a file of its own it can.
    mkdir open && chmod 777 open && cp d/demo.mknt open/root.mknt && chmod 644 open/root.mknt
    # A coverage build writes its counts where nobody may: not beside root's.
    mkdir -m 777 nobody-counts
    as_nobody() {
      GCOV_PREFIX=$PWD/nobody-counts setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups "$@"
    }
    as_nobody sh -c 'printf x >open/root.mknt' 2>/dev/null && failed "the shell wrote root's file"
    local got=0
    as_nobody "$mknt" build doc.json -o open/root.mknt >out 2>err || got=$?
    [ "$got" = 1 ] || failed "nobody's build over root's file: exit status $got"
    err_says "mknt: open/root.mknt: cannot write: Permission denied"
    same open/root.mknt d/demo.mknt
    [ -z "$(ls open | grep -v '^root.mknt$')" ] || failed "left in open/: $(ls open)"
    as_nobody "$mknt" build doc.json -o open/own.mknt || failed "nobody's own file"
    [ "$(stat -c %U open/own.mknt)" = nobody ] || failed "open/own.mknt belongs to $(stat -c %U open/own.mknt)"
  else
    echo "not root: the owner and the refusal of another user's file are not tried"
  fi

  # A signal while the temporary is written: it is removed, the target is
  # not created, and the signal ends the process.  The blob is large enough
  # that its JSON takes a while to write; each signal is tried until it
  # lands while the temporary exists (a run that finishes first tells
  # nothing).
  { printf '{"mknt_json": 1, "section1": {"records": [{"format": "char", "name_id": 1, "values": "'
    head -c 30000000 /dev/zero | tr '\0' x && printf '"}]}}'; } >big.json
  "$mknt" build big.json -o big.mknt || failed "build big.mknt"
  local signal try pid i status caught
  for signal in INT TERM HUP; do
    caught=0
    for try in 1 2 3 4 5 6 7 8; do
      rm -f big.out big.out.*
      # A background job starts with SIGINT ignored: restored for mknt.
      env --default-signal="$signal" "$mknt" json big.mknt -o big.out 2>/dev/null &
      pid=$!
      for ((i = 0; i < 200000; i++)); do
        compgen -G 'big.out.??????' >/dev/null && break
        [ -e big.out ] && break
      done
      kill -s "$signal" "$pid" 2>/dev/null
      status=0
      { wait "$pid"; } 2>/dev/null || status=$?
      [ "$status" = 0 ] && continue
      compgen -G 'big.out.*' >/dev/null && failed "SIG$signal left the temporary $(compgen -G 'big.out.*')"
      # Landed after the rename: the file was whole, nothing to remove.
      [ -e big.out ] && continue
      caught=1
      [ "$status" = $((128 + $(kill -l "$signal"))) ] || failed "SIG$signal: exit status $status"
      break
    done
    [ "$caught" = 1 ] && echo "SIG$signal: caught at try $try" ||
      echo "SIG$signal never came while the temporary was written"
  done
}

# What a terminal shows: binary output refused unless --force, and file and
# record names with control characters escaped, so that no name makes a
# line of its own.
case_terminal() {
  demo_files
  if command -v script >/dev/null; then
    # on_terminal CMD...: CMD with standard output on a terminal; its status
    # in status, what the terminal showed in out.
    on_terminal() {
      local got=0
      script -qec "$(printf '%q ' "$@")" /dev/null >out 2>&1 </dev/null || got=$?
      echo "$got" >status
    }
    "$mknt" json d/demo.mknt -o doc.json
    local -a binary=(
      "get d/demo.mknt --format s16 --name 1|get: the payload|give -o OUT, redirect it, or give --force"
      "dump --raw d/demo.mknt|dump: --raw output|redirect it, or give --force"
      "build doc.json -o -|build: the blob|give -o OUT, redirect it, or give --force"
      "swap d/demo.mknt -o -|swap: the blob|give -o OUT, redirect it, or give --force"
    )
    local entry command what advice
    for entry in "${binary[@]}"; do
      IFS='|' read -r command what advice <<<"$entry"
      # shellcheck disable=SC2086
      on_terminal "$mknt" $command
      [ "$(cat status)" = 2 ] || failed "mknt $command on a terminal: exit status $(cat status)"
      printf 'mknt: %s is binary, and standard output is a terminal: %s\r\n' "$what" "$advice" >want
      same out want
      # shellcheck disable=SC2086
      on_terminal "$mknt" $command --force
      [ "$(cat status)" = 0 ] || failed "mknt $command --force on a terminal: exit status $(cat status)"
    done
    on_terminal "$mknt" get d/demo.mknt --format s16 --name 1 -o got.bin
    [ "$(cat status)" = 0 ] && [ -s got.bin ] || failed "get -o on a terminal"
    on_terminal "$mknt" dump d/demo.mknt --name 1
    [ "$(cat status)" = 0 ] || failed "dump as text on a terminal"
  else
    echo "script is not installed: the terminal refusals are not tried"
  fi

  # A file name with a line feed cannot fake a second line of check.
  cp d/demo.mknt $'two\nlines.mknt'
  printf 'x' >$'bad\tname\033[1m.mknt'
  run 1 check $'two\nlines.mknt' $'bad\tname\033[1m.mknt' $'missing\n.mknt'
  printf '%s\n' 'two\x0alines.mknt: valid: host byte order, 168 bytes, 6 records, byte-sum checksum' \
    'bad\x09name\x1b[1m.mknt: invalid: not an MKNT blob: fewer bytes than a blob header (24): 1 bytes' >want
  same out want
  err_says 'mknt: missing\x0a.mknt: cannot open: No such file or directory'
  run 0 list $'two\nlines.mknt' d/demo.mknt
  [ "$(head -1 out)" = '==> two\x0alines.mknt <==' ] || failed "list's file line: $(head -1 out)"
  run 1 build doc.json -o $'no\ndir/x.mknt'
  err_says 'mknt: no\x0adir/x.mknt: cannot create a file next to it: No such file or directory'
  # A record name with a control character, as list shows it.
  printf 'typedef enum {\n    A\001B = 1,\n} ox_mkn_dnid;\n' >ctl.h
  run 0 list d/demo.mknt --names ctl.h
  [ "$(awk 'NR == 2 { print $6 }' out)" = 'A\x01B' ] || failed "list of a name with a control character: $(sed -n 2p out)"
}

if ! declare -F "case_$case_name" >/dev/null; then
  echo "no such case: $case_name" >&2
  exit 2
fi
"case_$case_name"
[ "$failures" = 0 ] || { echo "$failures failure(s) in $case_name"; exit 1; }
echo "$case_name: passed"

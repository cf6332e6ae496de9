# The differential test (tests/differential/README.md): a generated corpus
# of blobs, pairs of blobs and names headers read by every front end, mknt,
# the Python package, the npm package under Node and the C++ layer, each
# printing one normalized document per input, and compared field by field:
# any disagreement fails the stage with the input, the field and who said
# what.  It uses build/dev (the library, mknt and the C++ reader, built when
# needed) and the module of the wasm stage (built when missing).  Its Python
# scripts are checked first, as the Python stage checks the package's, and
# the comparer is tested on small documents.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 -m pyflakes "$ROOT/tests/differential"
(cd "$ROOT/tests/differential" && MYPYPATH=$ROOT/python /usr/bin/python3 -m mypy --cache-dir "$tmp/mypy" \
  --python-version 3.9 --disallow-untyped-defs --disallow-incomplete-defs --warn-unused-ignores \
  --follow-imports=silent ./*.py)
/usr/bin/python3 tests/differential/compare_test.py

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$JOBS" --target ox_mkn mknt ox_mkn_differential_read_cpp >/dev/null
wasm=build/wasm/wasm/ox_mkn.wasm
if [ ! -f "$wasm" ]; then
  cmake --preset wasm >/dev/null
  cmake --build --preset wasm -j "$JOBS" >/dev/null
fi
/usr/bin/python3 tests/differential/run.py --work build/differential --library build/dev/libox_mkn.so.1 \
  --mknt build/dev/tools/mknt --cpp build/dev/tests/differential/read_cpp --wasm "$wasm" --node node \
  --python /usr/bin/python3

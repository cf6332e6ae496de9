# The Python package over the native build: installed with pip into a venv
# of Debian's /usr/bin/python3 (its numpy, pytest and matplotlib through
# --system-site-packages, nothing from a package index), its tests run with
# numpy and again with numpy hidden, and the plot example run on the demo
# blob.  Only build/dev is used (and built when needed); the venv lives in a
# temporary directory.  First the package's sources are checked: pyflakes
# over the package, its tests and the example, mypy over the package's
# annotations (its settings in python/pyproject.toml).
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 -m pyflakes "$ROOT/python" "$ROOT/examples/plot_records.py"
(cd "$ROOT/python" && /usr/bin/python3 -m mypy --cache-dir "$tmp/mypy")
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$JOBS" >/dev/null

/usr/bin/python3 -m venv --system-site-packages "$tmp/venv"
python=$tmp/venv/bin/python
# pip builds in the directory it is given: a copy keeps the tree clean.
mkdir "$tmp/src"
cp -r "$ROOT/python/pyproject.toml" "$ROOT/python/README.md" "$ROOT/python/ox_mkn" "$ROOT/python/tests" \
  "$tmp/src/"
"$python" -m pip install --quiet --no-build-isolation --no-index "$tmp/src"
rm -rf "$tmp/src/ox_mkn"  # the tests must import the installed package

export OX_MKN_LIBRARY=$ROOT/build/dev/libox_mkn.so.1
export MKNT=$ROOT/build/dev/tools/mknt
export OX_MKN_HEADER=$ROOT/include/ox_mkn.h  # for the ABI test: the tests run from a copy
cd "$tmp"
"$python" -c 'import ox_mkn, sys; assert sys.version_info >= (3, 9); print("ox_mkn", ox_mkn.__version__, "from", ox_mkn.__file__, "on", sys.version.split()[0])'
"$python" -m pytest -q -p no:cacheprovider src/tests
echo "without numpy:"
OX_MKN_NO_NUMPY=1 "$python" -m pytest -q -p no:cacheprovider src/tests

"$MKNT" demo --dir "$tmp/demo" >/dev/null
"$python" "$ROOT/examples/plot_records.py" "$tmp/demo/demo.mknt" --names "$tmp/demo/names.h" \
  -o "$tmp/plot.png"
[ "$(head -c 8 "$tmp/plot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  { echo "plot_records.py wrote no PNG" >&2; exit 1; }
# A file that is no blob: one line naming the problem, exit 1, no traceback.
head -c 64 /dev/zero >"$tmp/bad.mknt"
status=0
"$python" "$ROOT/examples/plot_records.py" "$tmp/bad.mknt" -o "$tmp/bad.png" 2>"$tmp/bad.err" || status=$?
if [ "$status" -ne 1 ] || [ "$(wc -l <"$tmp/bad.err")" -ne 1 ] || ! grep -q '^plot_records.py: .*ox_mkn_bad_data: ' "$tmp/bad.err"; then
  echo "plot_records.py on a file that is no blob: exit $status, not one message:" >&2
  cat "$tmp/bad.err" >&2
  exit 1
fi
echo "python package tested against $OX_MKN_LIBRARY; plot: $(wc -c <"$tmp/plot.png") bytes; on a bad file: $(cat "$tmp/bad.err")"

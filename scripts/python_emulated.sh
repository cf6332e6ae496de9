#!/usr/bin/env bash
# The Python package's tests on an emulated target, against that target's
# cross build (build/TARGET, made by `cmake --build --preset TARGET`).
#   scripts/python_emulated.sh s390x|aarch64
# Debian's Python for the target cannot be installed beside this machine's,
# so its packages are only fetched (apt-get download, with apt state of our
# own: nothing is installed, no architecture is added to dpkg, root is not
# needed) and unpacked into build/python-TARGET/root.  That folder also
# links the cross C runtime (/usr/TRIPLE/lib) into its /lib, so that with
# `qemu -L root` the target's loader finds the C runtime and the unpacked
# libraries (libffi, zlib, expat, BLAS) in its usual places.
# pytest and its dependencies are pure Python and come from this machine's
# Debian packages (only those, not the rest of dist-packages); numpy comes
# from the target's.  The tests run with numpy and again with numpy hidden,
# with mknt the target's own tool under emulation.  The unpacked tree is
# kept and reused while the package list below is unchanged.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: python_emulated.sh s390x|aarch64}
case "$target" in
  s390x) arch=s390x ;;
  aarch64) arch=arm64 ;;
  *) echo "python_emulated: unknown target $target" >&2; exit 2 ;;
esac
triple=$target-linux-gnu
qemu=qemu-$target
py=python3.11
build=$ROOT/build/$target
library=$build/libox_mkn.so.1
mknt=$build/tools/tests/mknt-emulated
for f in "$library" "$mknt"; do
  [ -e "$f" ] || { echo "python_emulated: no $f (cmake --build --preset $target first)" >&2; exit 1; }
done

# The interpreter with ctypes (libffi8) and the stdlib pytest uses; numpy
# with the reference BLAS and LAPACK.
packages=("$py-minimal" "lib$py-minimal" "lib$py-stdlib" libffi8 zlib1g libexpat1
  python3-numpy libblas3 liblapack3 libgfortran5)
dir=$ROOT/build/python-$target
root=$dir/root
stamp="$arch: ${packages[*]}"
if [ "$(cat "$dir/stamp" 2>/dev/null)" != "$stamp" ]; then
  start=$SECONDS
  rm -rf "$dir"
  mkdir -p "$dir"/apt/{lists/partial,archives/partial} "$dir/debs" "$root/lib"
  : >"$dir/apt/status"
  apt=(-q -o "Dir::State=$dir/apt" -o "Dir::State::Lists=$dir/apt/lists"
    -o "Dir::State::status=$dir/apt/status" -o "Dir::Cache=$dir/apt" -o "Dir::Cache::archives=$dir/apt/archives"
    -o "APT::Architecture=$arch" -o "APT::Architectures::=$arch" -o "APT::Sandbox::User=root")
  apt-get "${apt[@]}" update >/dev/null
  (cd "$dir/debs" && apt-get "${apt[@]}" download "${packages[@]}" >/dev/null)
  for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$root"; done
  # What the packages' scripts would have made: the BLAS and LAPACK names
  # numpy links to (alternatives).
  for lib in blas lapack; do
    ln -s "$lib/lib$lib.so.3" "$root/usr/lib/$triple/lib$lib.so.3"
  done
  for f in /usr/"$triple"/lib/*; do
    [ -e "$root/lib/${f##*/}" ] || ln -s "$f" "$root/lib/"
  done
  # pytest and what it imports, all pure Python.
  mkdir "$dir/pytest"
  for m in pytest _pytest pluggy iniconfig packaging py.py attr; do
    ln -s "/usr/lib/python3/dist-packages/$m" "$dir/pytest/"
  done
  if find -L "$dir/pytest" -name '*.so' | grep -q .; then
    echo "python_emulated: compiled modules among pytest's" >&2
    exit 1
  fi
  rm -rf "$dir/apt" "$dir/debs"
  echo "$stamp" >"$dir/stamp"
  echo "python_emulated: $target's Python fetched and unpacked in $((SECONDS - start)) s"
fi

# The interpreter as a program of this machine, for the tests that run
# sys.executable: qemu passes the wrapper's name as argv[0], so that Python
# takes it for sys.executable, and finds its prefix (root/usr) from there.
python=$root/usr/bin/$py-emulated
cat >"$python" <<EOF
#!/bin/sh
exec $qemu -L "$root" -0 "\$0" "$root/usr/bin/$py" "\$@"
EOF
chmod +x "$python"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
# The packages ship no bytecode (their scripts would compile it): it is
# written beside the tree, once, not into the sources.
export PYTHONPATH=$dir/pytest:$ROOT/python PYTHONPYCACHEPREFIX=$dir/pycache PYTHONNOUSERSITE=1
export OX_MKN_LIBRARY=$library MKNT=$mknt CC=$triple-gcc
OX_MKN_NO_NUMPY=1 "$python" -c 'import ox_mkn, sys
print("ox_mkn", ox_mkn.__version__, "on", sys.version.split()[0], sys.byteorder + "-endian")'
# The two passes at once (each emulator runs on one core), their outputs
# shown one after the other.  The tests that start interpreters of their own
# (a few seconds each under emulation, most of it numpy's import) test
# nothing numpy changes: they run in the pass without it only.
"$python" -m pytest -q -p no:cacheprovider --basetemp="$tmp/numpy" "$ROOT/python/tests" \
  -k "not (refused or one_clear_error or beside_the_package)" >"$tmp/numpy.log" 2>&1 &
with=$!
OX_MKN_NO_NUMPY=1 "$python" -m pytest -q -p no:cacheprovider --basetemp="$tmp/plain" "$ROOT/python/tests" >"$tmp/plain.log" 2>&1 &
without=$!
status=0
wait "$with" || status=1
echo "with numpy:"
cat "$tmp/numpy.log"
wait "$without" || status=1
echo "without numpy:"
cat "$tmp/plain.log"
[ "$status" -eq 0 ] || { echo "python_emulated: the package's tests failed on $target" >&2; exit 1; }
echo "python package tested on $target against $library"

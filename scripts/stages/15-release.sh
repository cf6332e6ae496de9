# A Release build with GCC and one with Clang, configured the way someone
# who builds the project from a clone does it (plain cmake, no preset), with
# warnings as errors; each builds and runs the test suite.
set -euo pipefail
for compiler in gcc clang; do
  build=build/release-$compiler
  if [ "$compiler" = gcc ]; then
    compilers=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++)
  else
    compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  fi
  echo "--- Release, $compiler"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "${compilers[@]}" \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build "$build" -j "$JOBS"
  ctest --test-dir "$build" -j "$JOBS" --output-on-failure
done

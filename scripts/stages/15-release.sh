# A Release build with GCC and one with Clang, configured the way someone
# who builds the project from a clone does it (plain cmake, no preset), with
# warnings as errors; each builds and runs the test suite.  The Clang build
# is the only one in CI that compiles every test and tool source on its own
# (the presets use unity builds), so it also shows a file that compiles only
# after another.  The GCC build, a unity build, also builds the benchmarks:
# they are measurements, not tests, and are not run here; building them keeps
# them from silently rotting.
set -euo pipefail
for compiler in gcc clang; do
  build=build/release-$compiler
  if [ "$compiler" = gcc ]; then
    options=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DOX_MKN_BUILD_BENCH=ON
             -DCMAKE_UNITY_BUILD=ON)
  else
    options=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  fi
  echo "--- Release, $compiler"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "${options[@]}" \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build "$build" -j "$JOBS"
  ctest --test-dir "$build" -j "$JOBS" --output-on-failure
done
# Every benchmark program, the peer comparison included (its packages are
# among the CI's).
missing=0
for source in bench/*_bench.cpp; do
  name=$(basename "$source" .cpp)
  [ -x "build/release-gcc/bench/$name" ] || { echo "benchmark $name was not built" >&2; missing=1; }
done
exit $missing

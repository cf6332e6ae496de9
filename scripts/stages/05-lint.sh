# Static checks before anything is built: the includes of src/ point down
# its layers, every tracked C/C++ file is formatted as .clang-format says, and
# clang-tidy (.clang-tidy) finds nothing in the library's sources or the
# tool's.  Any finding fails the stage.
set -euo pipefail

scripts/check_layers.sh

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list() { git ls-files -z -- "$@"; }
else
  list() {  # a tree without git: the same patterns through find
    local -a names=()
    for pattern in "$@"; do names+=(-o -path "./$pattern"); done
    find . -path ./build -prune -o -type f \( "${names[@]:1}" \) -print0 | sed -z 's|^\./||'
  }
fi

echo "clang-format: $(list '*.c' '*.h' '*.cpp' '*.hpp' | tr -cd '\0' | wc -c) files"
list '*.c' '*.h' '*.cpp' '*.hpp' | xargs -0 -r clang-format --dry-run -Werror

# clang-tidy reads the compile commands of the native build, configured (only)
# without unity sources so that every file has its own command.  The tool's
# sources are checked as the library's are (tools/.clang-tidy); its build
# passes GCC a warning option clang does not know.
cmake --preset dev -B build/lint -DCMAKE_UNITY_BUILD=OFF >/dev/null
tidy_one() {
  local out
  if ! out=$(clang-tidy -p build/lint --quiet --warnings-as-errors='*' \
      --extra-arg=-Wno-unknown-warning-option "$1" 2>&1); then
    printf '%s\n' "$out"
    return 1
  fi
}
export -f tidy_one
tidy_files() { list 'src/*.cpp' 'tools/mknt/*.cpp'; }
echo "clang-tidy: $(tidy_files | tr -cd '\0' | wc -c) files"
tidy_files | xargs -0 -r -P "$JOBS" -I{} bash -c 'tidy_one "$1"' _ {}

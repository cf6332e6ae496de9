# Static checks before anything is built: the includes of src/ point down
# its layers, every tracked C/C++ file is formatted as .clang-format says, and
# clang-tidy (.clang-tidy) finds nothing in the library's sources.  Any
# finding fails the stage.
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

# clang-tidy reads the compile commands of the native build (configure only).
cmake --preset dev >/dev/null
tidy_one() {
  local out
  if ! out=$(clang-tidy -p build/dev --quiet --warnings-as-errors='*' "$1" 2>&1); then
    printf '%s\n' "$out"
    return 1
  fi
}
export -f tidy_one
echo "clang-tidy: $(list 'src/*.cpp' | tr -cd '\0' | wc -c) files"
list 'src/*.cpp' | xargs -0 -r -P "$JOBS" -I{} bash -c 'tidy_one "$1"' _ {}

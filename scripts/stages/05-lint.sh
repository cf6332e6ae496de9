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

# clang-tidy reads the compile commands of the native build (configured
# only).  The library's sources have a command each (its objects are never
# unity objects).  The tool's are checked through the build's unity sources,
# which include several of its files each: the headers of CLI11,
# nlohmann-json and {fmt} are then read a few times instead of once a file,
# which is most of the time clang-tidy spends; findings are reported in the
# tool's own files (tools/.clang-tidy's filter, given here because the unity
# sources lie in the build tree).  Its build passes GCC a warning option
# clang does not know.
cmake --preset dev >/dev/null
tidy_one() {
  local out
  if ! out=$(clang-tidy -p build/dev --quiet --warnings-as-errors='*' \
      --extra-arg=-Wno-unknown-warning-option "$@" 2>&1); then
    printf '%s\n' "$out"
    return 1
  fi
}
export -f tidy_one
tool_units=(build/dev/tools/CMakeFiles/mknt.dir/Unity/unity_*_cxx.cxx
            build/dev/tools/CMakeFiles/mknt_core.dir/Unity/unity_*_cxx.cxx)
# Every source of the tool must be in one of them, or it would go unchecked.
while IFS= read -r -d '' file; do
  grep -qF "/$file\"" "${tool_units[@]}" ||
    { echo "clang-tidy: $file is in no unity source of the tool" >&2; exit 1; }
done < <(list 'tools/mknt/*.cpp')
echo "clang-tidy: $(list 'src/*.cpp' | tr -cd '\0' | wc -c) library files," \
  "$(list 'tools/mknt/*.cpp' | tr -cd '\0' | wc -c) tool files in ${#tool_units[@]} unity sources"
{
  list 'src/*.cpp'
  printf '%s\0' "${tool_units[@]}"
} | xargs -0 -r -P "$JOBS" -I{} bash -c \
  'case "$1" in build/*) tidy_one --header-filter=tools/mknt/ \
     --checks=-bugprone-suspicious-include "$1" ;; *) tidy_one "$1" ;; esac' _ {}

#!/usr/bin/env bash
# Prints the symbols that a header declares with OX_MKN_API, one a line,
# sorted: each declaration (up to its ';') that carries OX_MKN_API, with
# comments removed and directives dropped; the name is the last identifier
# before the first '(' or '[' (functions and extern tables).  The surface
# stage compares the shared library's exports with this list, and the
# WebAssembly build exports exactly these names.
#   scripts/declared_exports.sh [header]   (default: include/ox_mkn.h)
set -euo pipefail
header=${1:-$(dirname "$0")/../include/ox_mkn.h}
gcc -x c -w -fpreprocessed -dD -E -P "$header" | grep -v '^[[:space:]]*#' | tr '\n' ' ' | tr ';' '\n' |
  grep -E '(^|[^A-Za-z0-9_])OX_MKN_API([^A-Za-z0-9_]|$)' |
  sed -E 's/[[(].*//; s/[[:space:]]+$//; s/.*[^A-Za-z0-9_]//' | sort -u

#!/usr/bin/env bash
# The folders of src/ are layers: every #include "folder/file" in a layer
# names its own folder or one the table below allows, so that includes only
# point down.  names/ (the name-table reader) lies below dump/ and needs no
# blob; store/, dump/ and describe/ are siblings and never include each other;
# document/ stands on names/, dump/ and describe/;
# api/ (the exported entry points) is the top and nothing includes it.
set -euo pipefail
cd "$(dirname "$0")/../src"
declare -A allowed=(
  [common]=""
  [kernels]="common"
  [scramble]="common kernels"
  [blob]="common kernels scramble"
  [store]="common kernels scramble blob"
  [names]="common"
  [dump]="common kernels scramble blob names"
  [describe]="common kernels scramble blob"
  [document]="common kernels scramble blob names dump describe"
  [api]="common kernels scramble blob names store dump describe document"
)
status=0
for layer in */; do
  layer=${layer%/}
  if [ -z "${allowed[$layer]+set}" ]; then
    echo "src/$layer: a folder that is no known layer (add it to scripts/check_layers.sh)" >&2
    status=1
    continue
  fi
  while IFS=: read -r file line target; do
    to=${target%%/*}
    [ "$to" = "$target" ] && continue            # ox_mkn.h and other root includes
    [ "$to" = "$layer" ] && continue
    case " ${allowed[$layer]} " in *" $to "*) continue ;; esac
    echo "src/$file:$line: $layer/ includes $target, which is not below it" >&2
    status=1
  done < <(grep -rnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+"' "$layer" |
           sed -E 's/:[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)"$/:\1/')
done
[ $status = 0 ] && echo "layers: every include in src/ points down"
exit $status

#!/usr/bin/env bash
# Builds and runs every test of the project: each stage in scripts/stages/,
# in order.  Stop at the first failure.
#   scripts/check.sh            all stages
#   scripts/check.sh s390x asan only the stages whose names contain these words
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export ROOT
JOBS=${JOBS:-$(nproc)}
export JOBS
cd "$ROOT"
[ "${OX_MKN_SKIP_DEPS:-0}" = 1 ] || scripts/deps.sh

stages=()
for stage in scripts/stages/*.sh; do
  if [ $# -eq 0 ]; then
    stages+=("$stage")
  else
    for word in "$@"; do
      case "$(basename "$stage")" in *"$word"*) stages+=("$stage"); break ;; esac
    done
  fi
done
[ ${#stages[@]} -gt 0 ] || { echo "no stage matches: $*" >&2; exit 2; }

for stage in "${stages[@]}"; do
  name=$(basename "$stage" .sh)
  echo "=== $name"
  start=$SECONDS
  bash "$stage"
  echo "=== $name passed in $((SECONDS - start)) s"
done
echo "=== all stages passed"

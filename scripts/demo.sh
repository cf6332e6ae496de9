#!/usr/bin/env bash
# The main job: builds the library and the tool, then runs `mknt demo`, which
# writes a sample blob, its header of names and its key to build/demo/ and
# shows check, list and dump on them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" >/dev/null
build/dev/tools/mknt demo --dir build/demo

#!/usr/bin/env bash
# The main job: builds the library and runs the demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" >/dev/null
if [ -x build/dev/tools/mknt ]; then
  build/dev/tools/mknt demo
else
  build/dev/examples/ox_mkn_example_c
fi

#!/usr/bin/env bash
# Builds the command-line program and transforms a few points with datums that need no data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target datumshift_cli
cli=build/tools/datumshift
"$cli" list

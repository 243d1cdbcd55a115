#!/usr/bin/env bash
# Builds Release and runs the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)"
for b in build/bench/bench/*_bench; do
    QT_QPA_PLATFORM=offscreen "$b" "$@"
done

#!/usr/bin/env bash
# Builds Release and runs the benchmarks: the drawing core, the file writers and the windows
# offscreen, and the toolbar opening the overlay on a private 1920x1080 X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)"
for b in core_bench output_bench windows_bench; do
    QT_QPA_PLATFORM=offscreen "build/bench/bench/$b" "$@"
done

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
read -r -t 20 display <&"$fd"
runtime=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$runtime"' EXIT
DISPLAY=":$display" XDG_RUNTIME_DIR="$runtime" build/bench/bench/app_bench "$@"

#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts Quillora.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
if [ -z "${DISPLAY:-}" ]; then
    echo "No DISPLAY is set: showing the scripted demo on a private X server instead." >&2
    exec bash scripts/demo.sh
fi
exec build/release/app/quillora

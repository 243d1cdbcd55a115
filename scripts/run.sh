#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts Quillora.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
if [ -z "${DISPLAY:-}" ]; then
    echo "Quillora needs an X11 display: no DISPLAY is set." >&2
    exit 1
fi
exec build/release/app/quillora

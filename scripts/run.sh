#!/usr/bin/env bash
# Installs what building and running need, builds a release build and starts Quillora. Without
# a display it shows the scripted demo instead (scripts/demo.sh), which also installs its
# private X server and window manager.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
    echo "No DISPLAY is set: showing the scripted demo on a private X server instead." >&2
    exec bash scripts/demo.sh
fi
bash scripts/install-deps.sh run
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
exec build/release/app/quillora

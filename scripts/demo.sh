#!/usr/bin/env bash
# Shows Quillora at work on a machine without a display: builds the program and the scripted
# demo, which starts a private X server with a sample desktop, draws and saves through the
# real program, and takes screenshots.
#
#     bash scripts/demo.sh [OUTPUT_DIR]
#
# The files land in OUTPUT_DIR (default: demo-output in the repository); the demo lists them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
output="${1:-$root/demo-output}"
# A relative folder is meant from where the command was given, not from the repository.
case "$output" in
    /*) ;;
    *) output="$PWD/$output" ;;
esac
cd "$root"
bash scripts/install-deps.sh demo
cmake --preset demo >/dev/null
cmake --build --preset demo -j"$(nproc)" --target quillora quillora_demo
exec build/demo/demo/quillora_demo "$output"

#!/usr/bin/env bash
# Fails when a C++ file of ours is not as clang-format would write it.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -co --exclude-standard '*.cpp' '*.h' | grep -v '^build' \
    | xargs -r clang-format --dry-run -Werror
echo "format: clean"

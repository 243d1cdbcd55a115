#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit, offscreen widget and end-to-end
# tests, the package check, the format check, all but the package check again under
# AddressSanitizer (with leak detection) and UBSan, and a short run of every fuzz target.
# CMakePresets.json says how each is built and run; the JUnit results are in build/debug/ and
# build/sanitize/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
bash scripts/check-format.sh

# A preset holds only a fixed number of jobs; these follow the machine's processors. Compiling
# takes more jobs than there are cores: on a machine shared with other work, each job gets its
# share of the processors, so more jobs keep more of them for the build, and on a quiet one the
# extra jobs cost next to nothing.
CTEST_PARALLEL_LEVEL=$(nproc)
CMAKE_BUILD_PARALLEL_LEVEL=$((CTEST_PARALLEL_LEVEL * 4))
export CTEST_PARALLEL_LEVEL CMAKE_BUILD_PARALLEL_LEVEL

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# ctest's own count of the tests it ran, from its summary line.
ran() { sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1; }

cmake --workflow --preset debug | tee "$log"
passed=$(ran)

cmake --workflow --preset sanitize | tee "$log"
passed=$((passed + $(ran)))

# Each fuzz target for a bounded time from its committed corpus; one passed test each.
bash scripts/fuzz.sh 30 | tee "$log"
passed=$((passed + $(grep -c '^fuzz_[a-z_]* *ok ' "$log")))

echo "${passed} passed, 0 failed"

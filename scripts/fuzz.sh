#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang into build/fuzz and runs each for
# SECONDS (default 30). Fails when any target finds a crash, a sanitizer report, a timeout or a
# broken property; the input that did it is kept in build/fuzz/findings/<target>/.
#
#   scripts/fuzz.sh [SECONDS]
#
# Needs clang, libclang-rt-14-dev (libFuzzer and the sanitizer runtimes) and llvm (the
# symbolizer for readable stacks); `scripts/install-deps.sh test` installs them.
#
# Runs grow a corpus of their own in build/fuzz/corpus/<target>/, seeded from the committed
# tests/fuzz/corpus/<target>/ and kept between runs; it never goes into git. For hours:
#
#   scripts/fuzz.sh 7200                   # every target for two hours, one after another
#   build/fuzz/fuzz_pen -jobs=2 -workers=2 -max_total_time=7200 -timeout=10 \
#       -rss_limit_mb=2048 -artifact_prefix=build/fuzz/findings/fuzz_pen/ \
#       build/fuzz/corpus/fuzz_pen         # one target on both cores (logs in fuzz-N.log)
#
# To replay a finding: build/fuzz/<target> build/fuzz/findings/<target>/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh [SECONDS]" >&2
    exit 2
fi

build=build/fuzz

CC=clang CXX=clang++ cmake -S tests/fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j"$(($(nproc) * 4))" >/dev/null
# tests/fuzz/CMakeLists.txt names the targets.
mapfile -t targets <"$build/fuzz-targets.txt"

if command -v llvm-symbolizer >/dev/null; then
    export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer)}
fi
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# A figure from the statistics libFuzzer prints at the end of a run.
final_stat() { sed -n "s/^stat::$1: *//p" "$2" | tail -n 1; }

failed=0
summary=()
for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    findings=$build/findings/$target
    log=$build/logs/$target.log
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    for seed in tests/fuzz/corpus/"$target"/*; do
        [ -e "$corpus/$(basename "$seed")" ] || cp "$seed" "$corpus"/
    done
    dictionary=()
    if [ -f tests/fuzz/"$target".dict ]; then
        dictionary=(-dict=tests/fuzz/"$target".dict)
    fi

    echo "fuzzing $target for ${seconds}s"
    status=0
    "$build/$target" "${dictionary[@]}" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
        "$corpus" >"$log" 2>&1 || status=$?

    runs=$(final_stat number_of_executed_units "$log")
    rate=$(final_stat average_exec_per_sec "$log")
    size=$(find "$corpus" -type f | wc -l)
    if [ "$status" -eq 0 ]; then
        summary+=("$(printf '%-18s ok      %10s runs  %6s/s  corpus %s' \
            "$target" "${runs:-?}" "${rate:-?}" "$size")")
    else
        failed=1
        artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
        summary+=("$(printf '%-18s FAILED  exit %s; input %s; log %s' \
            "$target" "$status" "${artifact:-none}" "$log")")
        grep -E '^\*\*\* |ERROR: |SUMMARY: |runtime error' "$log" | head -n 5 >&2 || true
    fi
done

printf '%s\n' "${summary[@]}"
exit "$failed"

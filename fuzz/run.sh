#!/usr/bin/env bash
# Builds every fuzz target with AddressSanitizer and UndefinedBehaviorSanitizer and runs each for
# SECONDS seconds (default 20), starting from its seed corpus in fuzz/corpus/. Fails on any finding;
# a finding's input is left in build-fuzz/ as crash-*, leak-*, timeout-* or oom-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
scripts/install-deps.sh fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DFEATURES_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)" >/dev/null

status=0
for target in build-fuzz/*Fuzz; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name=$(basename "$target")
    seeds=fuzz/corpus/${name%Fuzz}
    corpus=build-fuzz/corpus/$name
    log=build-fuzz/$name.log
    mkdir -p "$corpus"
    extra=()
    leaks=1
    # The toolkit's PNG reader leaks its small palette on a damaged file; not ours to mend. Off
    # for that target both while fuzzing and in the check at exit.
    if [ "$name" = imageLoaderFuzz ]; then extra+=(-detect_leaks=0); leaks=0; fi
    if (cd build-fuzz && ASAN_OPTIONS="detect_leaks=$leaks${ASAN_OPTIONS:+:$ASAN_OPTIONS}" "./$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -max_len=65536 -print_final_stats=1 "${extra[@]}" "corpus/$name" "../$seeds" >"$name.log" 2>&1); then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
        echo "$name: $runs runs in ${seconds}s, no findings"
    else
        echo "$name: FINDING, see $log"
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -5 || true
        status=1
    fi
done
exit $status

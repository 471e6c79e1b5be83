#!/usr/bin/env bash
# Builds in Release and measures: matching, Harris detection and oriented patches (against
# SIFT) side by side with OpenCV (one thread each), printing how many times faster ours is, then whole commands on the shipped
# sequence (process time and peak memory), and computeFeatures type 3 against OpenCV's SIFT as whole
# processes.
# Usage: bench/run.sh [extra Google Benchmark flags, e.g. --benchmark_filter=Match]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j "$(nproc)" --target features features_bench openCvSiftFeatures >/dev/null
results=$(mktemp)
trap 'rm -f "$results"' EXIT

build-bench/bench/features_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_color=false "$@" 2>/dev/null >"$results"

echo "== median times (ms) and how many times faster ours is than OpenCV"
awk '
    $1 ~ /_median$/ {
        name = $1; sub(/_median$/, "", name); sub(/\/process_time/, "", name); sub(/\/real_time/, "", name)
        # task/case/side pairs with the other sides of its task; anything else stands alone
        n = split(name, part, "/"); side = n >= 3 ? part[n] : "ms"
        task = n >= 3 ? substr(name, 1, length(name) - length(side) - 1) : name
        ms = $2; if ($3 == "us") ms /= 1000; if ($3 == "ns") ms /= 1e6; if ($3 == "s") ms *= 1000
        time[task, side] = ms
        if (!(task in seen)) { seen[task] = 1; order[++tasks] = task; sides[task] = "" }
        sides[task] = sides[task] " " side
    }
    END {
        for (t = 1; t <= tasks; t++) {
            task = order[t]; line = sprintf("%-32s", task)
            count = split(sides[task], list, " ")
            for (i = 1; i <= count; i++) line = line sprintf("  %s %.2f", list[i], time[task, list[i]])
            for (i = 1; i <= count; i++)
                if (list[i] ~ /^opencv/ && (task, "ours") in time)
                    line = line sprintf("  ->  %.1fx %s", time[task, list[i]] / time[task, "ours"], list[i])
            print line
        }
    }' "$results"

echo
echo "== whole commands on data/coffee (user + system seconds, peak memory)"
scratch=$(mktemp -d)
program=$PWD/build-bench/features
measure() {
    local label=$1; shift
    /usr/bin/time -f "%U %S %M" -o "$scratch/time" "$@" >/dev/null
    read -r user sys peak <"$scratch/time"
    printf "%-36s %6.3f s  %7.1f MB\n" "$label" "$(echo "$user + $sys" | bc)" "$(echo "$peak / 1024" | bc -l)"
}
data=$PWD/data/coffee
# The detector writes its diagnostic pictures into the current folder.
cd "$scratch"
measure "computeFeatures img1.ppm, Harris" "$program" computeFeatures "$data/img1.ppm" img1.f 2
measure "benchmark data/coffee 2 2" "$program" benchmark "$data" 2 2
measure "benchmark data/coffee 2 1" "$program" benchmark "$data" 2 1
cd - >/dev/null
rm -rf "$scratch"

echo
echo "== computeFeatures type 3 against OpenCV's SIFT, whole processes (bench/orientedPatchesProcessBench.sh)"
bench/orientedPatchesProcessBench.sh 5

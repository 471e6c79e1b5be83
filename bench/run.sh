#!/usr/bin/env bash
# Builds in Release and measures: matching and Harris detection side by side with OpenCV (one
# thread each), printing how many times faster ours is, then whole commands on the shipped
# sequence (process time and peak memory).
# Usage: bench/run.sh [extra Google Benchmark flags, e.g. --benchmark_filter=Match]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build bench
scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=Release
results=$(mktemp)
trap 'rm -f "$results"' EXIT

build-bench/bench/features_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv "$@" 2>/dev/null >"$results"

echo "== median times (ms) and how many times faster ours is than OpenCV"
awk -F, '
    $1 ~ /_median"?$/ {
        name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
        n = split(name, part, "/"); side = part[n]
        task = substr(name, 1, length(name) - length(side) - 1)
        ms = $3; if ($5 ~ /us/) ms /= 1000; if ($5 ~ /ns/) ms /= 1e6; if ($5 ~ /^"?s/) ms *= 1000
        time[task, side] = ms
        if (!(task in seen)) { seen[task] = 1; order[++tasks] = task }
        if (!((task, "sides") in time)) time[task, "sides"] = ""
        time[task, "sides"] = time[task, "sides"] " " side
    }
    END {
        for (t = 1; t <= tasks; t++) {
            task = order[t]; line = sprintf("%-28s", task)
            split(time[task, "sides"], sides, " ")
            for (i = 1; i in sides; i++) line = line sprintf("  %s %.2f", sides[i], time[task, sides[i]])
            if ((task, "ours") in time && (task, "opencv") in time)
                line = line sprintf("  ->  %.2fx", time[task, "opencv"] / time[task, "ours"])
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

#!/usr/bin/env bash
# Whole-process time of the benchmark command (Harris, ratio test) on Oxford graf (when present)
# and on a makeSequence set made from the rocket photo, with FEATURES_THREADS=1 and with every
# core, for each program given: the first is the one the others are compared with. The program
# named `reference` is the program at commit ffb5d11, whose benchmark command detects and matches
# its views one after another, built from git into build-reference/ the first time.
# Programs take turns round after round, so that other load weighs on all alike; each ratio
# compares runs of the same round. Each run is timed around the program alone (timeProcess.py).
# Usage: bench/benchmarkCommandBench.sh ROUNDS PROGRAM [PROGRAM ...]
#   e.g. bench/benchmarkCommandBench.sh 15 reference build/features
set -euo pipefail
rounds=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
programs=()
for program in "$@"; do
    if [ "$program" = reference ]; then
        program=$repo/build-reference/build/features
        if [ ! -x "$program" ]; then
            rm -rf "$repo/build-reference"
            mkdir -p "$repo/build-reference/src"
            git -C "$repo" archive ffb5d11 | tar -x -C "$repo/build-reference/src"
            cmake -S "$repo/build-reference/src" -B "$repo/build-reference/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
            cmake --build "$repo/build-reference/build" -j "$(nproc)" --target features >/dev/null
        fi
    else
        program=$(realpath "$program")
    fi
    programs+=("$program")
done
set -- "${programs[@]}"
# The public data sets: FEATURES_PUBLIC_DATA, or shared/data beside the checkout.
shared=${FEATURES_PUBLIC_DATA:-$here/../../shared/data}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$1" makeSequence "$shared/photos/rocket.jpg" "$scratch/rocket-1" 1 >/dev/null
sets=("$scratch/rocket-1")
[ -d "$shared/oxford/graf" ] && sets=("$shared/oxford/graf" "${sets[@]}")
cd "$scratch"  # benchmark writes its Harris pictures into the current folder
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
for set in "${sets[@]}"; do
    for threads in 1 default; do
        for ((round = 0; round < rounds; round++)); do
            for ((p = 1; p <= $#; p++)); do
                program=${!p}
                if [ $threads = 1 ]; then export FEATURES_THREADS=1; else unset FEATURES_THREADS; fi
                python3 "$here/timeProcess.py" --stdout "out-$p" "$program" benchmark "$set" 2 2 |
                    cut -d' ' -f1 >>"times-$p"
            done
            cmp -s out-1 "out-$#" || echo "outputs differ: ${!#}"
        done
        echo "== benchmark $(basename "$set") 2 2, FEATURES_THREADS=$threads, $rounds rounds"
        for ((p = 1; p <= $#; p++)); do
            sort -n "times-$p" | awk -v name="${!p}" '{ t[NR] = $1 / 1e6 }
                END { printf "  %-36s wall %.3f / %.3f / %.3f s\n", name, t[1],
                      (NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2), t[NR] }'
            if ((p > 1)); then
                paste -d ' ' times-1 "times-$p" | awk '{ print $2 / $1 }' | sort -g | awk '{ r[NR] = $1 }
                    END { printf "  %-36s against the first, by round: %.2f / %.2f / %.2f\n", "", r[1],
                          (NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2), r[NR] }'
            fi
        done
        rm -f times-*
    done
done
unset FEATURES_THREADS
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# Times `evaluate` over a dataset of eight sequences against its peer, the `benchmark` command run
# once per sequence (the same Harris features, ratio matching, ROC area and mean error), and
# `evaluate --threads 2` against `--threads 1`. Whole processes, wall time, with hyperfine.
# Usage: bench/evaluateBench.sh [runs, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
scripts/install-deps.sh build bench
command -v hyperfine >/dev/null || { echo "hyperfine is missing: apt-get install hyperfine"; exit 1; }
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j 2 --target features >/dev/null
program=$PWD/build-bench/features
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Six sequences made from the shipped photos with three seeds each, and the Oxford graf and boat
# sequences when they are here.
photos=../shared/data/photos
mkdir -p "$scratch/data"
for photo in "$photos/coffee.png" "$photos/rocket.jpg"; do
    for seed in 1 2 3; do
        "$program" makeSequence "$photo" "$scratch/data/$(basename "${photo%.*}")-$seed" "$seed" >/dev/null
    done
done
for name in graf boat; do
    [ -d "../shared/data/oxford/$name" ] && cp -r "../shared/data/oxford/$name" "$scratch/data/$name"
done
sequences=("$scratch"/data/*)
echo "dataset: ${#sequences[@]} sequences: $(cd "$scratch/data" && echo *)"

# benchmark writes the Harris diagnostic pictures into the current folder.
cd "$scratch"
load=$(cut -d' ' -f1-3 /proc/loadavg)
loop="for s in ${sequences[*]}; do $program benchmark \$s 2 2 >/dev/null || exit 1; done"
hyperfine --style basic --runs "$runs" --warmup 1 --export-csv "$scratch/times.csv" \
    -n "benchmark x ${#sequences[@]}" "bash -c '$loop'" \
    -n "evaluate --threads 1" "$program evaluate $scratch/data --features harris --match-type 2 --threads 1" \
    -n "evaluate --threads 2" "$program evaluate $scratch/data --features harris --match-type 2 --threads 2" \
    >/dev/null

echo
echo "== wall seconds over $runs runs: min / median / max, and mean processor seconds (user + system)"
echo "   load average before: $load, after: $(cut -d' ' -f1-3 /proc/loadavg) (on $(nproc) processors)"
awk -F, 'NR > 1 { printf "%-24s %.3f / %.3f / %.3f   cpu %.3f\n", $1, $7, $4, $8, $5 + $6; name[NR-1] = $1; min[NR-1] = $7; med[NR-1] = $4; max[NR-1] = $8 }
    END {
        printf "\n== ratios, median (worst .. best pairing of runs)\n"
        printf "%-44s %.2fx (%.2fx .. %.2fx)\n", "evaluate --threads 1 faster than benchmark x N", med[1] / med[2], min[1] / max[2], max[1] / min[2]
        printf "%-44s %.2fx (%.2fx .. %.2fx)\n", "evaluate --threads 2 faster than --threads 1", med[2] / med[3], min[2] / max[3], max[2] / min[3]
    }' "$scratch/times.csv"

#!/usr/bin/env bash
# Times `evaluate` over a dataset of eight sequences against its peer, the `benchmark` command run
# once per sequence on one thread (the same Harris features, ratio matching, ROC area and mean error), and
# `evaluate --threads 2` against `--threads 1`. Whole processes, wall and processor time, with
# /usr/bin/time.
# Usage: bench/evaluateBench.sh [runs, default 10] [seeds per photo, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
seeds=${2:-3}
. bench/releaseProgram.sh

# Sequences made from the two photos of the public data sets (FEATURES_PUBLIC_DATA, or shared/data
# beside the checkout) with `seeds` seeds each, and the Oxford graf and boat sequences when they are
# there.
public=${FEATURES_PUBLIC_DATA:-../shared/data}
photos=$public/photos
mkdir -p "$scratch/data"
for photo in "$photos/coffee.png" "$photos/rocket.jpg"; do
    for ((seed = 1; seed <= seeds; seed++)); do
        "$program" makeSequence "$photo" "$scratch/data/$(basename "${photo%.*}")-$seed" "$seed" >/dev/null
    done
done
for name in graf boat; do
    [ -d "$public/oxford/$name" ] && cp -r "$public/oxford/$name" "$scratch/data/$name"
done
sequences=("$scratch"/data/*)
echo "dataset: ${#sequences[@]} sequences: $(cd "$scratch/data" && echo *)"

# benchmark writes the Harris diagnostic pictures into the current folder.
cd "$scratch"
# The peer on one thread too, as evaluate --threads 1 is (benchmark's own views would run on every core).
peer() { for s in "${sequences[@]}"; do FEATURES_THREADS=1 "$program" benchmark "$s" 2 2 >/dev/null || return 1; done; }
one() { "$program" evaluate "$scratch/data" --features harris --match-type 2 --threads 1 >/dev/null; }
two() { "$program" evaluate "$scratch/data" --features harris --match-type 2 --threads 2 >/dev/null; }
export -f peer one two
export program scratch
export sequences_list="${sequences[*]}"

# The three commands take turns, round after round, so that the load other programs put on this
# shared machine weighs on all three alike, and every ratio compares runs of the same round.
load=$(cut -d' ' -f1-3 /proc/loadavg)
one && two && peer  # warm-up
: >"$scratch/times"
for ((round = 1; round <= runs; round++)); do
    for name in peer one two; do
        /usr/bin/time -f "$round $name %e %U %S" -a -o "$scratch/times" bash -c "sequences=(\$sequences_list); $name"
    done
done

echo
echo "== seconds over $runs rounds: wall min / median / max, and mean processor time (user + system)"
echo "   load average before: $load, after: $(cut -d' ' -f1-3 /proc/loadavg) (on $(nproc) processors)"
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f / %.3f / %.3f", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR] }'; }
for name in peer one two; do
    label=$([ $name = peer ] && echo "benchmark x ${#sequences[@]}" || echo "evaluate --threads $([ $name = one ] && echo 1 || echo 2)")
    cpu=$(awk -v n=$name '$2 == n { s += $4 + $5; c++ } END { printf "%.3f", s / c }' "$scratch/times")
    printf "%-24s %s   cpu %s\n" "$label" "$(awk -v n=$name '$2 == n { print $3 }' "$scratch/times" | median)" "$cpu"
done
echo
echo "== ratios of wall times within each round: min / median / max"
printf "%-46s %s\n" "benchmark x N over evaluate --threads 1" \
    "$(awk '{ t[$1, $2] = $3 } END { for (r = 1; t[r, "one"] != ""; r++) print t[r, "peer"] / t[r, "one"] }' "$scratch/times" | median)"
printf "%-46s %s\n" "evaluate --threads 1 over --threads 2" \
    "$(awk '{ t[$1, $2] = $3 } END { for (r = 1; t[r, "one"] != ""; r++) print t[r, "one"] / t[r, "two"] }' "$scratch/times" | median)"

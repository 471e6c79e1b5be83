#!/usr/bin/env bash
# Whole-process time of matchSIFTFeatures on two files of 5000 random SIFT keys, for
# each program given, taking turns round after round so that other load weighs on all alike.
# Prints wall seconds min / median / max, mean processor seconds and peak memory per program,
# the ratio of each to the first program by round (min / median / max),
# and checks that every program writes the same match file. Each run is timed around the
# program alone (bench/timeProcess.py).
# Usage: [MATCH_TYPE=1] bench/matchKeysBench.sh ROUNDS PROGRAM [PROGRAM ...]
# (match type 2, the ratio test, unless MATCH_TYPE says otherwise)
set -euo pipefail
rounds=$1; shift
matchType=${MATCH_TYPE:-2}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
python3 "$here/makeRandomKeys.py" 5000 1 "$scratch/a.key"
python3 "$here/makeRandomKeys.py" 5000 2 "$scratch/b.key"
for ((round = 0; round < rounds; round++)); do
    for ((p = 1; p <= $#; p++)); do
        program=${!p}
        python3 "$here/timeProcess.py" "$program" matchSIFTFeatures "$scratch/a.key" "$scratch/b.key" 0.8 \
            "$scratch/out-$p.match" "$matchType" >>"$scratch/times-$p"
    done
done
for ((p = 1; p <= $#; p++)); do
    if ((p > 1)); then
        paste -d ' ' "$scratch/times-1" "$scratch/times-$p" | awk '{ print $5 / $1 }' | sort -n | awk -v name="${!p}" '
            { r[NR] = $1 }
            END { printf "%-40s time against the first, by round: %.2f / %.2f / %.2f\n", name, r[1],
                  (NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2), r[NR] }'
    fi
    cmp -s "$scratch/out-1.match" "$scratch/out-$p.match" || echo "match files differ: ${!p}"
    sort -n "$scratch/times-$p" | awk -v name="${!p}" '
        { wall[NR] = $1 / 1e6; cpu += $2 + $3; if ($4 > peak) peak = $4 }
        END { printf "%-40s wall %.3f / %.3f / %.3f s  cpu %.3f s  peak %.1f MB\n", name, wall[1],
              (NR % 2 ? wall[(NR + 1) / 2] : (wall[NR / 2] + wall[NR / 2 + 1]) / 2), wall[NR], cpu / NR, peak / 1024 }'
done

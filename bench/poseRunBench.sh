#!/usr/bin/env bash
# Times a whole `evaluate --pairs` run against its peer, the same work with OpenCV in Python
# (bench/posePeer.py), on 1,500 pairs of rendered rooms (bench/makePoseSet.sh: 300 scenes of six
# 640 x 480 views from the public photos, seeds 1 to 300) with 2,000 OpenCV SIFT keys a picture
# (bench/sceneKeys.py, contrast threshold 0.002: OpenCV's default finds about 700 on these
# pictures), the ratio test at 0.8, on two cores each: `--threads 2`, and two peer processes of
# one OpenCV thread. Whole processes, turn about, wall time of each child (bench/timeProcess.py);
# the ratio per round, then their median and range. Also checks that two and every thread give
# the same bytes, and compares the pose AUC of both on the same matches: the peer's ratio-test
# matches written as archives that `evaluate` reads.
# Usage: bench/poseRunBench.sh [rounds, default 5] [scenes, default 300]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
scenes=${2:-300}
. bench/releaseProgram.sh

data=$scratch/data
bench/makePoseSet.sh "$program" "$data" "$scenes"
/usr/bin/python3 bench/sceneKeys.py "$data" "$data/pairs.txt" 0.002
echo "keys a picture: $(head -qn1 "$data"/scene*/img*.key | awk '{ s += $1 } END { printf "%.1f", s / NR }')"
source="keys:$data/{name}.key"

ours() { "$program" evaluate "$data" --pairs "$data/pairs.txt" --features "$source" --threads "$1" "${@:2}"; }
ours 2 --csv "$scratch/rows-2.csv" | sed -n 1,2p
ours "$(nproc)" --csv "$scratch/rows-all.csv" >/dev/null
cmp "$scratch/rows-2.csv" "$scratch/rows-all.csv" && echo "2 and $(nproc) threads: the same bytes"
/usr/bin/python3 bench/posePeer.py "$data" "$data/pairs.txt" --processes 2

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
ratios=()
for round in $(seq "$rounds"); do
    a=$(/usr/bin/python3 bench/timeProcess.py "$program" evaluate "$data" --pairs "$data/pairs.txt" \
        --features "$source" --threads 2 | cut -d' ' -f1)
    b=$(/usr/bin/python3 bench/timeProcess.py /usr/bin/python3 bench/posePeer.py "$data" "$data/pairs.txt" \
        --processes 2 | cut -d' ' -f1)
    ratios+=("$(echo "scale=4; $a / $b" | bc)")
    echo "round $round: evaluate $((a / 1000)) ms, OpenCV $((b / 1000)) ms, ratio ${ratios[-1]}"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
    printf "ours / OpenCV: median %s (%s ... %s) over %d rounds\n", r[int((NR + 1) / 2)], r[1], r[NR], NR }'

echo "== pose AUC at 5 / 10 / 20 degrees on the same matches"
/usr/bin/python3 bench/posePeer.py "$data" "$data/pairs.txt" --processes "$(nproc)" --write-matches "$scratch/matches"
"$program" evaluate "$data" --pairs "$data/pairs.txt" --features "matches:$scratch/matches/{name0}_{stem1}.npz" | sed -n 1,2p

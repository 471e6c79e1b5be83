#!/usr/bin/env bash
# Times `evaluate` with a matches: source against its peer, a numpy script computing the same
# MMA and corner-error AUC with OpenCV's findHomography (bench/matchesPeer.py), over an
# HPatches-sized set: 108 sequences of six 800 x 600 views made with makeSequence, 540 pairs of
# 2,000 keypoints and 1,000 matches each (bench/makeMatchArchives.py). Whole processes, turn about,
# wall time of each child; the ratio per round. Also checks that every thread count gives
# the same bytes.
# Usage: bench/matchSourceBench.sh [rounds, default 5] [threads, default every processor]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
threads=${2:-$(nproc)}
. bench/releaseProgram.sh

photos=${FEATURES_PUBLIC_DATA:-../shared/data}/photos
for name in coffee rocket; do
    [ -f "$photos/$name.png" ] && src=$photos/$name.png || src=data/coffee/img1.ppm
    [ -f "$photos/$name.jpg" ] && src=$photos/$name.jpg
    /usr/bin/python3 - "$src" "$scratch/$name.ppm" <<'PY'
import sys, cv2
picture = cv2.imread(sys.argv[1])
cv2.imwrite(sys.argv[2], cv2.resize(picture, (800, 600), interpolation=cv2.INTER_AREA))
PY
done
for ((q = 1; q <= 108; q++)); do
    photo=$scratch/$([ $((q % 2)) = 0 ] && echo coffee || echo rocket).ppm
    "$program" makeSequence "$photo" "$scratch/data/s$(printf %03d $q)" "$q" >/dev/null
done
/usr/bin/python3 bench/makeMatchArchives.py "$scratch/data" "$scratch/matches" 2000 1000
source="matches:$scratch/matches/{seq}/1_{n}_matches.npz"

ours() { "$program" evaluate "$scratch/data" --features "$source" --threads "$1" --csv "$scratch/rows-$1.csv" >/dev/null; }
ours 1 && ours "$threads"
cmp "$scratch/rows-1.csv" "$scratch/rows-$threads.csv" && echo "1 and $threads threads: the same bytes"
# Wall microseconds of the child alone (bench/timeProcess.py), each program once per round.
for round in $(seq "$rounds"); do
    a=$(/usr/bin/python3 bench/timeProcess.py "$program" evaluate "$scratch/data" --features "$source" \
        --threads "$threads" | cut -d' ' -f1)
    b=$(/usr/bin/python3 bench/timeProcess.py /usr/bin/python3 bench/matchesPeer.py "$scratch/data" "$scratch/matches" |
        cut -d' ' -f1)
    echo "round $round: evaluate $((a / 1000)) ms, numpy and OpenCV $((b / 1000)) ms, ratio $(echo "scale=3; $a / $b" | bc)"
done

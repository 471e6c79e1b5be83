#!/usr/bin/env bash
# Whole-process time of `computeFeatures IMAGE OUTFILE 3` (oriented patches) against OpenCV's SIFT
# as a program (bench/peers/openCvSiftFeatures.cpp), from start to exit: reading the picture,
# detecting, describing and writing the features. The two take turns round after round, so that
# other load weighs on both alike, each on one processor (taskset -c 0 where taskset is), each run
# timed around the program alone (bench/timeProcess.py) after one untimed run of each. Prints per
# program wall seconds min / median / max, mean processor seconds (user + system), peak memory and
# the number of features written, and the ratio ours / SIFT by round (min / median / max).
# Without IMAGE the picture is the shipped data/coffee/img1.ppm (600 x 400) scaled by 1.5 with
# OpenCV's bicubic resize (Debian's python3-opencv) and cut to its middle 800 x 600.
# The programs are build-bench/features and build-bench/bench/openCvSiftFeatures unless
# FEATURES_PROGRAM and SIFT_PROGRAM name others.
# Usage: bench/orientedPatchesProcessBench.sh ROUNDS [IMAGE]
set -euo pipefail
rounds=$1
here=$(cd "$(dirname "$0")" && pwd)
ours=$(realpath "${FEATURES_PROGRAM:-$here/../build-bench/features}")
peer=$(realpath "${SIFT_PROGRAM:-$here/../build-bench/bench/openCvSiftFeatures}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ $# -ge 2 ]; then
    image=$(realpath "$2")
    described=$2
else
    image=$scratch/photo.ppm
    described="data/coffee/img1.ppm scaled by 1.5 and cut to 800 x 600"
    /usr/bin/python3 - "$here/../data/coffee/img1.ppm" "$image" <<'PY'
import sys
import cv2
photo = cv2.imread(sys.argv[1], cv2.IMREAD_COLOR)
scaled = cv2.resize(photo, (900, 600), interpolation=cv2.INTER_CUBIC)
if not cv2.imwrite(sys.argv[2], scaled[:, 50:850]):
    sys.exit("couldn't write " + sys.argv[2])
PY
fi
pin=()
placement="any processor (no taskset here)"
if command -v taskset >/dev/null; then
    pin=(taskset -c 0)
    placement="one processor each (taskset -c 0)"
fi

names=("computeFeatures 3" "openCvSiftFeatures")
cd "$scratch"
run() {  # run N: one timed run of program N (1 ours, 2 the peer), its times added to times-N
    local command=("$ours" computeFeatures "$image" out-1 3)
    [ "$1" = 2 ] && command=("$peer" "$image" out-2)
    "${pin[@]}" python3 "$here/timeProcess.py" "${command[@]}" >>"times-$1" ||
        { echo "${names[$1 - 1]} failed on $described"; exit 1; }
}
run 1 && run 2 && rm -f times-*
echo "picture: $described; $rounds rounds, $placement"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
for ((round = 0; round < rounds; round++)); do
    run 1
    run 2
done

# min / median / max of the numbers on standard input
spread() {
    sort -g | awk -v format="$1" '{ v[NR] = $1 }
        END { printf format, v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR] }'
}
for p in 1 2; do
    printf "%-20s wall %s  cpu %.3f s  peak %.1f MB  features %d\n" "${names[$p - 1]}" \
        "$(awk '{ print $1 / 1e6 }' "times-$p" | spread "%.3f / %.3f / %.3f s")" \
        "$(awk '{ s += $2 + $3 } END { print s / NR }' "times-$p")" \
        "$(awk '$4 > m { m = $4 } END { print m / 1024 }' "times-$p")" \
        "$(head -n 1 "out-$p" | cut -d' ' -f1)"
done
printf "%-20s wall %s, processor %s\n" "ours / SIFT" \
    "$(paste -d ' ' times-1 times-2 | awk '{ print $1 / $5 }' | spread "%.2f / %.2f / %.2f")" \
    "$(paste -d ' ' times-1 times-2 | awk '{ print ($2 + $3) / ($6 + $7) }' | spread "%.2f / %.2f / %.2f")"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

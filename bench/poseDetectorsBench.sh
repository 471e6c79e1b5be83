#!/usr/bin/env bash
# Compares detectors by the relative poses of their matches on rendered rooms: Harris corners,
# oriented patches and OpenCV SIFT keys (at most 2000 a picture, OpenCV's default contrast
# threshold and 0.002), each with the ratio test at 0.8, over SCENES scenes of bench/makePoseSet.sh
# from seed FIRST, covered in turn by the Oxford graf and boat first views and the two public
# photos (FEATURES_PUBLIC_DATA, or shared/data beside the checkout; the photos alone without the
# Oxford folder). Prints evaluate's table, then each source's pose AUCs with the range that holds
# 90 % of them over 1000 draws of the pairs with replacement, the same draws for every source.
# Usage: bench/poseDetectorsBench.sh [scenes, default 100] [first seed, default 901]
set -euo pipefail
cd "$(dirname "$0")/.."
scenes=${1:-100}
first=${2:-901}
. bench/releaseProgram.sh

public=${FEATURES_PUBLIC_DATA:-../shared/data}
photos=()
for photo in "$public"/oxford/{graf,boat}/img1.ppm "$public"/photos/{coffee.png,rocket.jpg}; do
    [ -f "$photo" ] && photos+=("$photo")
done
data=$scratch/data
bench/makePoseSet.sh "$program" "$data" "$scenes" "$first" 3 "${photos[@]}"
/usr/bin/python3 bench/sceneKeys.py "$data" "$data/pairs.txt"
/usr/bin/python3 bench/sceneKeys.py "$data" "$data/pairs.txt" 0.002 .low.key
cd "$data"
"$program" evaluate . --pairs pairs.txt --features harris --features oriented-patches \
    --features 'keys:{name}.key' --features 'keys:{name}.low.key' --csv "$scratch/rows.csv" | sed -n 1,6p
/usr/bin/python3 - "$scratch/rows.csv" "$OLDPWD/bench" <<'PY'
import csv, sys
import numpy as np
sys.path.insert(0, sys.argv[2])
from posePeer import auc
rows = list(csv.DictReader(open(sys.argv[1], newline="")))
sources = list(dict.fromkeys(r["features"] for r in rows))
errors = {s: np.array([float(r["pose_error"]) for r in rows if r["features"] == s]) for s in sources}
draws = np.random.default_rng(1).integers(0, len(errors[sources[0]]), size=(1000, len(errors[sources[0]])))
for s in sources:
    line = "%-20s" % s
    for t in (5, 10, 20):
        spread = np.percentile([auc(errors[s][d], t) for d in draws], [5, 95])
        line += "  auc%d %.4f (%.4f ... %.4f)" % (t, auc(errors[s], t), *spread)
    print(line)
PY

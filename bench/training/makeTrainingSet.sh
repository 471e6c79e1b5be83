#!/usr/bin/env bash
# Builds the training sequences for tuning feature detectors: from each photograph below, scaled so
# its longer side is 800 pixels, three six-view sequences made by makeSequence, and OpenCV SIFT keys
# of every view.
#
#   bench/training/makeTrainingSet.sh OUTDIR [FEATURES_BINARY]
#
# OUTDIR/photos/NAME.png   the scaled photograph
# OUTDIR/set1/NAME         default views (turn 6° and scale -0.06 per view), seed from the table
# OUTDIR/set2/NAME         harder views: the options in SET2_OPTIONS, the same seed
# OUTDIR/set3/NAME         strong perspective: the options in SET3_OPTIONS, the same seed
# OUTDIR/set4/NAME         the plane seen further and further aside: SET4_OPTIONS, the same seed
# OUTDIR/sift/setN/NAME/imgK.key   OpenCV SIFT keys (bench/training/siftKeys.py)
#
# Needs the photographs of Debian's plasma-workspace-wallpapers and python3-opencv
# (scripts/install-deps.sh training). The same packages give the same files.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 OUTDIR [FEATURES_BINARY]"
    exit 255
fi
out=$1
features=${2:-$here/../../build/features}
python=/usr/bin/python3  # the Debian Python, which has numpy and cv2
wallpapers=/usr/share/wallpapers
# The two photographs of the public data sets (FEATURES_PUBLIC_DATA, or shared/data beside the
# checkout, where the tests look for them).
photos=${FEATURES_PUBLIC_DATA:-$here/../../../shared/data}/photos

SET2_OPTIONS=(--turn 12 --zoom 0.09 --blur 2 --noise 6 --brightness 0.3)
SET3_OPTIONS=(--turn 3 --zoom 0.03 --tilt 0.08)
SET4_OPTIONS=(--slant 12 --turn 3 --zoom 0.02 --tilt 0.03)

# name, photograph, seed. Only real photographs: the rendered and painted wallpapers are left out,
# and so is DarkestHour, a misty lake with almost no structure (10 SIFT keys at 800 pixels).
sequences=(
    "jetty-planks  $wallpapers/BytheWater/contents/images/2560x1600.jpg    3"
    "jetty-mist    $wallpapers/ColdRipple/contents/images/2560x1600.jpg    5"
    "cups          $wallpapers/ColorfulCups/contents/images/2560x1600.jpg  7"
    "boats         $wallpapers/EveningGlow/contents/images/2560x1600.jpg   13"
    "leaves        $wallpapers/FallenLeaf/contents/images/2560x1600.jpg    17"
    "facade        $wallpapers/Grey/contents/images/2560x1600.jpg          19"
    "kite          $wallpapers/Kite/contents/images/2560x1600.jpg          23"
    "moss          $wallpapers/OneStandsOut/contents/images/2560x1600.jpg  29"
    "forest-path   $wallpapers/Path/contents/images/2560x1600.jpg          31"
    "lake-reeds    $wallpapers/summer_1am/contents/images/2560x1600.jpg    37"
    "coffee        $photos/coffee.png                                      41"
    "rocket        $photos/rocket.jpg                                      43"
)

[ -x "$features" ] || { echo "no program at $features (build it first)"; exit 255; }
mkdir -p "$out/photos"
for entry in "${sequences[@]}"; do
    read -r name photo seed <<<"$entry"
    [ -f "$photo" ] || { echo "missing photograph $photo (scripts/install-deps.sh training)"; exit 255; }
    scaled=$out/photos/$name.png
    # Shrinking averages the covered pixels (INTER_AREA); the two smaller photos are enlarged
    # bilinearly, since INTER_AREA enlarges by repeating pixels.
    "$python" - "$photo" "$scaled" <<'PY'
import sys
import cv2
image = cv2.imread(sys.argv[1], cv2.IMREAD_COLOR)
if image is None:
    sys.exit("couldn't load image " + sys.argv[1])
height, width = image.shape[:2]
factor = 800.0 / max(width, height)
size = (round(width * factor), round(height * factor))
method = cv2.INTER_AREA if factor < 1 else cv2.INTER_LINEAR
cv2.imwrite(sys.argv[2], cv2.resize(image, size, interpolation=method))
PY
    "$features" makeSequence "$scaled" "$out/set1/$name" "$seed" >/dev/null
    "$features" makeSequence "$scaled" "$out/set2/$name" "$seed" "${SET2_OPTIONS[@]}" >/dev/null
    "$features" makeSequence "$scaled" "$out/set3/$name" "$seed" "${SET3_OPTIONS[@]}" >/dev/null
    "$features" makeSequence "$scaled" "$out/set4/$name" "$seed" "${SET4_OPTIONS[@]}" >/dev/null
    echo "$name: set1 to set4 (seed $seed)"
done

# The SIFT keys, two pictures at a time.
for entry in "${sequences[@]}"; do
    read -r name _ <<<"$entry"
    for set in set1 set2 set3 set4; do
        mkdir -p "$out/sift/$set/$name"
        for k in 1 2 3 4 5 6; do
            printf '%s\0%s\0' "$out/$set/$name/img$k.ppm" "$out/sift/$set/$name/img$k.key"
        done
    done
done | xargs -0 -n 2 -P 2 "$python" "$here/siftKeys.py"
echo "SIFT keys in $out/sift"

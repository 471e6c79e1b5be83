#!/usr/bin/env bash
# Makes a pair-list dataset of rendered rooms for the pose benchmarks: SCENES scenes of makeScene
# (seeds FIRST, FIRST + 1, ...), each covered by the photos in turn (scene s starts with the photo
# after the one scene s - 1 started with), six views of 640 x 480 in OUTDIR/sceneNNN, and
# OUTDIR/pairs.txt, every scene's pairs (1, k) with the names prefixed by the scene's folder, so
# that `evaluate OUTDIR --pairs OUTDIR/pairs.txt` reads them all. Prints how long the rendering
# took. The photos default to those of the public data (FEATURES_PUBLIC_DATA, or shared/data
# beside the checkout), else the shipped view data/coffee/img1.ppm.
# Usage: bench/makePoseSet.sh PROGRAM OUTDIR [scenes, default 300] [first seed, default 1]
#        [samples per pixel side, default 3] [photo ...]
set -euo pipefail
program=$1
out=$2
scenes=${3:-300}
first=${4:-1}
samples=${5:-3}
shift $(($# < 5 ? $# : 5))
photos=("$@")
if [ ${#photos[@]} = 0 ]; then
    public=${FEATURES_PUBLIC_DATA:-$(dirname "$0")/../../shared/data}
    for photo in "$public/photos/coffee.png" "$public/photos/rocket.jpg"; do
        [ -f "$photo" ] && photos+=("$photo")
    done
    [ ${#photos[@]} = 0 ] && photos=("$(dirname "$0")/../data/coffee/img1.ppm")
fi

mkdir -p "$out"
start=$(date +%s.%N)
: >"$out/pairs.txt.partial"
for ((s = 0; s < scenes; s++)); do
    scene=scene$(printf %03d $((s + 1)))
    turn=()
    for ((p = 0; p < ${#photos[@]}; p++)); do turn+=("${photos[$(((s + p) % ${#photos[@]}))]}"); done
    "$program" makeScene "$out/$scene" "${turn[@]}" --seed $((first + s)) --samples "$samples" >/dev/null
    awk -v scene="$scene" '$1 !~ /^#/ && NF { $1 = scene "/" $1; $2 = scene "/" $2; print }' \
        "$out/$scene/pairs.txt" >>"$out/pairs.txt.partial"
done
mv "$out/pairs.txt.partial" "$out/pairs.txt"
echo "$scenes scenes, $(wc -l <"$out/pairs.txt") pairs, rendered in $(printf %.1f "$(echo "$(date +%s.%N) - $start" | bc)") s" \
    "($samples x $samples samples a pixel, ${#photos[@]} photos)"

#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the test set shipped in data/.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh build
scripts/build.sh build

out=output
mkdir -p "$out"
echo "== matching two real SIFT key files (data/coffee-img1.key, data/coffee-img2.key)"
for type in 1 2; do
    threshold=$([ "$type" = 1 ] && echo 200 || echo 0.8)
    build/features matchSIFTFeatures data/coffee-img1.key data/coffee-img2.key "$threshold" "$out/coffee-1to2.type$type.match" "$type"
    echo "match type $type, threshold $threshold: $(head -1 "$out/coffee-1to2.type$type.match") matches in $out/coffee-1to2.type$type.match; the first five:"
    sed -n 2,6p "$out/coffee-1to2.type$type.match"
done

#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the test set shipped in data/:
# Harris features of the coffee sequence, matched and judged against its ground truth.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh build
scripts/build.sh build >/dev/null

out=output
mkdir -p "$out"
cd "$out"   # the Harris detector leaves harris.tga and harrisMax.tga in the current folder
features=../build/features
data=../data

echo "== Harris features of the first two views of data/coffee"
for i in 1 2; do
    $features computeFeatures $data/coffee/img$i.ppm coffee-img$i.f 2
    echo "img$i.ppm: $(head -1 coffee-img$i.f) features in $out/coffee-img$i.f"
done
$features matchFeatures coffee-img1.f coffee-img2.f 0.8 coffee-1to2.match 2 >/dev/null
echo "ratio test below 0.8: $(head -1 coffee-1to2.match) matches in $out/coffee-1to2.match"

echo
echo "== benchmark on data/coffee (six views, five pairs), Harris features"
for type in 1 2; do
    name=$([ $type = 1 ] && echo "nearest neighbour" || echo "ratio test")
    echo "match type $type ($name):"
    $features benchmark $data/coffee 2 $type | grep average | sed 's/^/    /'
done

echo
echo "== ROC curve and its area for the pair 1 -> 2"
for type in 1 2; do
    $features roc coffee-img1.f coffee-img2.f $data/coffee/H1to2p $type coffee-1to2.type$type.roc coffee-1to2.type$type.auc >/dev/null
    echo "match type $type: AUC $(cat coffee-1to2.type$type.auc); ROC in $out/coffee-1to2.type$type.roc, AUC in $out/coffee-1to2.type$type.auc"
done

echo
echo "== the same pair with the SIFT keys shipped in data/"
$features matchSIFTFeatures $data/coffee-img1.key $data/coffee-img2.key 0.8 coffee-sift-1to2.match 2 >/dev/null
echo "ratio test below 0.8: $(head -1 coffee-sift-1to2.match) matches; mean error of all matches: $($features testSIFTMatch $data/coffee-img1.key $data/coffee-img2.key $data/coffee/H1to2p 2 | tail -1) pixels"

echo
echo "== pictures of the pair 1 -> 2, in $out/"
$features plotRoc coffee-1to2-roc.svg coffee-1to2.type1.roc coffee-1to2.type2.roc >/dev/null
echo "ROC curves of both match types:  $out/coffee-1to2-roc.svg"
$features drawMatches $data/coffee/img1.ppm $data/coffee/img2.ppm coffee-img1.f coffee-img2.f coffee-1to2.match \
    coffee-1to2-matches.png $data/coffee/H1to2p >/dev/null
echo "ratio-test matches below 0.8:    $out/coffee-1to2-matches.png"

#!/usr/bin/env bash
# Installs what is missing, builds the program (and the Python module when its parts are there),
# and runs the main job on the test set shipped in data/: first one pair the classic way, then
# Harris, oriented patches and the shipped SIFT keys compared over the whole coffee sequence, with
# the table, a CSV file, a figure and a report folder to open in a browser.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target features >/dev/null
if grep -q '^FEATURES_PYTHON:BOOL=ON' build/CMakeCache.txt; then
    cmake --build build -j "$(nproc)" --target features_python >/dev/null
fi

out=output
mkdir -p "$out"
cd "$out"   # the Harris detector leaves harris.tga and harrisMax.tga in the current folder
features=../build/features
data=../data

echo "== one pair: Harris features of views 1 and 2 of data/coffee, matched and judged"
for i in 1 2; do
    $features computeFeatures $data/coffee/img$i.ppm coffee-img$i.f 2
done
$features matchFeatures coffee-img1.f coffee-img2.f 0.8 coffee-1to2.match 2 >/dev/null
$features roc coffee-img1.f coffee-img2.f $data/coffee/H1to2p 2 coffee-1to2.roc coffee-1to2.auc >/dev/null
echo "$(head -1 coffee-img1.f) and $(head -1 coffee-img2.f) features, $(head -1 coffee-1to2.match) matches below ratio 0.8, ROC area $(cat coffee-1to2.auc)"
$features drawMatches $data/coffee/img1.ppm $data/coffee/img2.ppm coffee-img1.f coffee-img2.f coffee-1to2.match \
    coffee-1to2-matches.png $data/coffee/H1to2p --sample 100

echo
echo "== the main job: three feature sources compared over every pair of every sequence in data/"
$features evaluate $data --features harris --features oriented-patches --features "keys:$data/coffee-img{n}.key" \
    --csv evaluation.csv --plot evaluation.svg --report report
echo
echo "rows per source and pair:  $out/evaluation.csv"
echo "figure:                    $out/evaluation.svg"
echo "report, open in a browser: file://$PWD/report/index.html"

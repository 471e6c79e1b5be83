#!/usr/bin/env bash
# Peak resident memory and time of mergeEvaluations (CSV, JSON and figure) on two shards of about
# 100 MiB together, for each program given: the first is the reference (e.g. a build of an earlier
# commit). The shards repeat the rows of an evaluation of two makeSequence sets of data/coffee
# under new sequence names and positions. Programs take turns round after round; every program
# must write the same bytes.
# Usage: bench/mergeEvaluationsBench.sh ROUNDS PROGRAM [PROGRAM ...]
set -euo pipefail
rounds=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for seed in 1 2; do "$1" makeSequence "$here/../data/coffee/img1.ppm" "$scratch/data/s$seed" $seed >/dev/null; done
"$1" evaluate "$scratch/data" --features harris --features dummy --csv "$scratch/real.csv" >/dev/null
python3 - "$scratch" <<'PY'
import csv, sys
folder = sys.argv[1]
rows = list(csv.reader(open(folder + "/real.csv")))
header, body = rows[0], rows[1:]
index = header.index("sequence_index")
bySequence = {}
for row in body:
    bySequence.setdefault((row[0], row[index]), []).append(row)
perSequence = sum(len(",".join(r)) + 1 for r in body) / 2
count = int(100 * 2**20 / perSequence) + 1
parts = [open(f"{folder}/part-{k}.csv", "w") for k in (0, 1)]
for part in parts:
    part.write(",".join(header) + "\n")
for source in ("harris", "dummy"):
    for q in range(count):
        for row in bySequence[(source, str(q % 2))]:
            row = list(row)
            row[1], row[index] = "seq%07d" % q, str(q)
            parts[q % 2].write(",".join(row) + "\n")
for part in parts:
    part.close()
PY
echo "input: $(cat "$scratch"/part-*.csv | wc -c) bytes, $(($(cat "$scratch"/part-*.csv | wc -l) - 2)) rows"
for round in $(seq "$rounds"); do
    for k in $(seq $#); do
        program=${!k}
        out=$scratch/out-$k
        /usr/bin/time -f "%M %e" -o "$scratch/time" "$program" mergeEvaluations "$out.csv" "$scratch"/part-*.csv \
            --json "$out.json" --plot "$out.svg" >"$out.txt"
        read -r kilobytes seconds <"$scratch/time"
        echo "round $round, $program: peak $((kilobytes / 1024)) MiB, $seconds s"
        [ "$k" = 1 ] || cat "$out.csv" "$out.json" "$out.svg" "$out.txt" | cmp -s - <(cat "$scratch"/out-1.*) \
            || { echo "$program writes other bytes than $1"; exit 1; }
    done
done

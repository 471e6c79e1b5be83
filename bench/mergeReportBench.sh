#!/usr/bin/env bash
# Time of mergeEvaluations --report on one part of COUNT sequences (the rows of an evaluation of
# data/coffee repeated under new names and positions), for each count and each program given; the
# first program is the reference. Programs take turns round after round; every program must write
# the same page.
# Usage: bench/mergeReportBench.sh ROUNDS "COUNT ..." PROGRAM [PROGRAM ...]
set -euo pipefail
rounds=$1; counts=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$1" evaluate "$here/../data" --features harris --csv "$scratch/real.csv" >/dev/null
for count in $counts; do
    python3 - "$scratch" "$count" <<'PY'
import csv, sys
folder, count = sys.argv[1], int(sys.argv[2])
rows = list(csv.reader(open(folder + "/real.csv")))
header, body = rows[0], rows[1:]
index = header.index("sequence_index")
with open(f"{folder}/part-{count}.csv", "w") as part:
    part.write(",".join(header) + "\n")
    for q in range(count):
        for row in body:
            row = list(row)
            row[1], row[index] = "seq%07d" % q, str(q)
            part.write(",".join(row) + "\n")
PY
done
for round in $(seq "$rounds"); do
    for count in $counts; do
        for k in $(seq $#); do
            program=${!k}
            work=$scratch/run-$k
            rm -rf "$work" && mkdir "$work"
            (cd "$work" && /usr/bin/time -f "%e" -o ../time "$program" mergeEvaluations out.csv "../part-$count.csv" \
                --report report >/dev/null)
            echo "round $round, $count sequences, $program: $(cat "$scratch/time") s"
            [ "$k" = 1 ] || cmp -s "$work/report/index.html" "$scratch/run-1/report/index.html" \
                || { echo "$program writes another page than $1"; exit 1; }
        done
    done
done

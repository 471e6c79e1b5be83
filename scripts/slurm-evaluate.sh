#!/usr/bin/env bash
# Evaluates a dataset on a Slurm cluster: a job array with one shard per task, then a merge job
# that joins the shards into the outputs a single run would write.
#
# Usage: scripts/slurm-evaluate.sh TASKS OUTDIR DATASET [evaluate options ...]
#   e.g. scripts/slurm-evaluate.sh 8 results/hpatches /data/hpatches --features harris --features dummy
# Writes OUTDIR/part-K.csv (and part-K.txt, task-K.log) per task, then OUTDIR/evaluation.csv,
# evaluation.json, evaluation.svg and table.txt. Prints the two job ids. The program is $FEATURES,
# by default the repository's build/features; each task asks for $CPUS_PER_TASK processors
# (default 1) and runs that many threads. Other sbatch settings come from the usual SBATCH_*
# variables (SBATCH_PARTITION, SBATCH_TIMELIMIT, ...).
set -euo pipefail

if [ "${1:-}" = --task ]; then
    # One array task: the shard numbered by the array.
    outdir=$2 dataset=$3
    shift 3
    id=$SLURM_ARRAY_TASK_ID
    status=0
    "$FEATURES" evaluate "$dataset" --shard "$id/$SLURM_ARRAY_TASK_COUNT" --threads "${SLURM_CPUS_PER_TASK:-1}" \
        --csv "$outdir/part-$id.csv" "$@" >"$outdir/part-$id.txt" || status=$?
    # 255 with a CSV means some sequences were skipped (named in part-K.txt); the rest still merge.
    if [ "$status" -ne 0 ] && [ ! -f "$outdir/part-$id.csv" ]; then exit "$status"; fi
    exit 0
fi

if [ "${1:-}" = --merge ]; then
    outdir=$2 tasks=$3
    parts=()
    for ((k = 0; k < tasks; k++)); do
        if [ ! -f "$outdir/part-$k.csv" ]; then
            echo "part $k is missing: see $outdir/task-$k.log"
            exit 1
        fi
        parts+=("$outdir/part-$k.csv")
    done
    exec "$FEATURES" mergeEvaluations "$outdir/evaluation.csv" "${parts[@]}" \
        --json "$outdir/evaluation.json" --plot "$outdir/evaluation.svg" >"$outdir/table.txt"
fi

if [ $# -lt 3 ]; then
    sed -n '5,11p' "$0"
    exit 1
fi
tasks=$1 outdir=$2 dataset=$3
shift 3
case "$tasks" in '' | *[!0-9]* | 0) echo "TASKS must be a positive whole number"; exit 1 ;; esac
for option in "$@"; do
    case "$option" in
        --csv* | --json* | --plot* | --shard* | --threads*)
            echo "$option is set by this script"; exit 1 ;;
    esac
done
here=$(cd "$(dirname "$0")" && pwd)
export FEATURES=${FEATURES:-$here/../build/features}
FEATURES=$(realpath "$FEATURES")
mkdir -p "$outdir"
outdir=$(realpath "$outdir")
dataset=$(realpath "$dataset")

cpus=${CPUS_PER_TASK:-1}
array=$(sbatch --parsable --job-name=features-evaluate --array="0-$((tasks - 1))" --cpus-per-task="$cpus" \
    --output="$outdir/task-%a.log" "$0" --task "$outdir" "$dataset" "$@")
array=${array%%;*}
merge=$(sbatch --parsable --job-name=features-merge --dependency="afterany:$array" \
    --output="$outdir/merge.log" "$0" --merge "$outdir" "$tasks")
merge=${merge%%;*}
echo "array job $array, merge job $merge"

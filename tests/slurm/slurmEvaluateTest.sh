#!/usr/bin/env bash
# Runs scripts/slurm-evaluate.sh on a one-node Slurm cluster started here (munged, slurmctld and
# slurmd with their own key, socket, ports and slurm.conf in a temporary folder) and checks that
# the merged outputs equal a single run's byte for byte. Stops every daemon it started, by pid.
# Exits 77 (skipped) only where the daemons cannot run.
# Usage: tests/slurm/slurmEvaluateTest.sh path/to/features
set -uo pipefail
features=$(realpath "$1")
repo=$(cd "$(dirname "$0")/../.." && pwd)

skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAILED: $*"
    for log in "$tmp"/*.log "$tmp"/out/*.log; do
        [ -f "$log" ] && { echo "--- $log"; tail -n 15 "$log"; }
    done
    exit 1
}

for tool in munged mungekey slurmctld slurmd sbatch squeue scontrol; do
    command -v "$tool" >/dev/null || skip "$tool is missing (Debian packages slurm-wlm and munge)"
done
[ "$(id -u)" = 0 ] || skip "the daemons need root here (they run jobs as the submitting user)"

tmp=$(mktemp -d /tmp/features-slurm.XXXXXX)
chmod 700 "$tmp"
pids=()
cleanup() {
    # Jobs of this cluster that still run (after a failure) end before their daemons do.
    if [ -n "${SLURM_CONF:-}" ] && [ -n "$(squeue -h 2>/dev/null)" ]; then
        squeue -h -o %A 2>/dev/null | xargs -r scancel 2>/dev/null
        for _ in $(seq 50); do [ -z "$(squeue -h 2>/dev/null)" ] && break; sleep 0.1; done
    fi
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# munge: a private key and socket, in the foreground so that $! is the daemon.
mungekey --create --keyfile="$tmp/munge.key" >/dev/null 2>&1 || skip "mungekey cannot make a key"
chmod 600 "$tmp/munge.key"
munged --foreground --force --socket="$tmp/munge.socket" --key-file="$tmp/munge.key" \
    --pid-file="$tmp/munged.pid" --log-file="$tmp/munged.log" --seed-file="$tmp/munged.seed" \
    >"$tmp/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$tmp/munge.socket" ] && break; sleep 0.1; done
[ -S "$tmp/munge.socket" ] || skip "munged does not start here: $(tail -n 1 "$tmp/munged.out")"

# Ports chosen at random among those nothing listens on, so that runs beside each other do not meet.
for _ in $(seq 20); do
    port=$((20000 + RANDOM % 20000))
    listening=$(ss -Htln 2>/dev/null | awk '{print $4}')
    echo "$listening" | grep -qE ":($port|$((port + 1)))\$" || break
done
host=$(hostname -s)
mkdir -p "$tmp/state" "$tmp/spool"
export SLURM_CONF=$tmp/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=featurestest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$tmp/munge.socket
CredType=cred/munge
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/slurmctld.log
SlurmdLogFile=$tmp/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
ReturnToService=2
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF

slurmctld -D -i >"$tmp/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N "$host" >"$tmp/slurmd.out" 2>&1 &
pids+=($!)
ready=0
for _ in $(seq 150); do
    if sinfo -h -o '%t' 2>/dev/null | grep -qE '^(idle|mix)'; then ready=1; break; fi
    sleep 0.2
done
if [ $ready = 0 ]; then
    for pid in "${pids[@]}"; do
        kill -0 "$pid" 2>/dev/null || skip "a Slurm daemon stopped at once: $(tail -n 2 "$tmp"/slurm*.out "$tmp"/slurm*.log 2>/dev/null | tr '\n' ' ')"
    done
    fail "the node did not become idle within 30 s"
fi

# A small dataset: three generated sequences and the shipped one.
mkdir -p "$tmp/data"
for seed in 1 2 3; do
    "$features" makeSequence "$repo/data/coffee/img1.ppm" "$tmp/data/made-$seed" "$seed" >/dev/null ||
        fail "makeSequence $seed"
done
cp -r "$repo/data/coffee" "$tmp/data/coffee"
options=(--features harris --features dummy --match-type 2)

"$features" evaluate "$tmp/data" "${options[@]}" --threads 2 --csv "$tmp/single.csv" \
    --json "$tmp/single.json" --plot "$tmp/single.svg" >"$tmp/single.txt" || fail "the single run"

FEATURES=$features "$repo/scripts/slurm-evaluate.sh" 3 "$tmp/out" "$tmp/data" "${options[@]}" \
    >"$tmp/submit.txt" || fail "submitting: $(cat "$tmp/submit.txt")"
echo "$(cat "$tmp/submit.txt")"
merged=0
for _ in $(seq 600); do
    if [ -z "$(squeue -h 2>/dev/null)" ] && [ -s "$tmp/out/table.txt" ]; then merged=1; break; fi
    sleep 0.2
done
[ $merged = 1 ] || fail "the jobs did not finish within 120 s: $(squeue 2>&1)"

for name in csv json svg; do
    cmp "$tmp/single.$name" "$tmp/out/evaluation.$name" || fail "evaluation.$name differs from the single run's"
done
cmp "$tmp/single.txt" "$tmp/out/table.txt" || fail "the merged table differs from the single run's"
echo "merged outputs of 3 array tasks equal the single run's: $(wc -l <"$tmp/single.csv") CSV lines"

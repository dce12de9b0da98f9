#!/usr/bin/env bash
# The Slurm job array of docs/cluster.md on a real single-node cluster:
# starts munged, slurmctld and slurmd on this machine with a configuration
# of its own (in a scratch directory, on ports of its own), submits the
# documented script with --wait over a list of generated takes, and checks
# that the parts joined are byte for byte one hushkit gaps run over the same
# list. Stops what it started, by process id. Skips (status 77), saying why,
# without root or without Slurm and munge.
#   slurm_test.sh HUSHKIT MAKE_WAVE DOCS_DIR
set -euo pipefail
hushkit=$1 make_wave=$2 docs=$3
skip() { echo "SKIPPED: $*"; exit 77; }

[ "$(id -u)" = 0 ] || skip "starting munged, slurmctld and slurmd needs root"
for program in munged slurmctld slurmd sbatch sinfo scontrol; do
  command -v "$program" >/dev/null || skip "$program is not installed (Debian packages slurm-wlm and munge)"
done
[ -r /etc/munge/munge.key ] || command -v mungekey >/dev/null || skip "no munge key and no mungekey to make one"
id munge >/dev/null 2>&1 || skip "there is no munge user to run munged as"
script="$docs/slurm/hushkit-array.sh"
[ -x "$script" ] || { echo "FAIL: $script is missing"; exit 1; }
# The script in the docs is the one submitted.
python3 - "$docs/cluster.md" "$script" <<'PY' || { echo "FAIL: docs/cluster.md does not show $script as it is"; exit 1; }
import sys
doc, script = (open(p).read() for p in sys.argv[1:3])
sys.exit(0 if script in doc else 1)
PY

scratch=$(mktemp -d)
chmod 755 "$scratch"
munged_pid= slurmctld_pid= slurmd_pid=
# The process id a daemon writes once it has forked; waits for it a while.
pid_in() {
  for _ in $(seq 100); do
    [ -s "$1" ] && { cat "$1"; return 0; }
    sleep 0.1
  done
  return 1
}
stop() {
  set +e
  # A daemon started but not yet known by its id is looked up now.
  [ -n "$munged_pid" ] || munged_pid=$(cat "$scratch/munge-run/munged.pid" 2>/dev/null)
  [ -n "$slurmctld_pid" ] || slurmctld_pid=$(cat "$scratch/slurmctld.pid" 2>/dev/null)
  [ -n "$slurmd_pid" ] || slurmd_pid=$(cat "$scratch/slurmd.pid" 2>/dev/null)
  if [ -n "$slurmctld_pid" ]; then
    SLURM_CONF="$scratch/slurm.conf" scontrol shutdown >/dev/null 2>&1
    for _ in $(seq 50); do kill -0 "$slurmctld_pid" 2>/dev/null || kill -0 "$slurmd_pid" 2>/dev/null || break; sleep 0.2; done
  fi
  for pid in $slurmd_pid $slurmctld_pid $munged_pid; do
    kill -0 "$pid" 2>/dev/null && kill "$pid"
  done
  for pid in $slurmd_pid $slurmctld_pid $munged_pid; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  rm -rf "$scratch"
}
trap stop EXIT

# munged as the munge user, with its socket and key in the scratch directory.
mkdir -p "$scratch/munge-key" "$scratch/munge-run"
if [ -r /etc/munge/munge.key ]; then
  cp /etc/munge/munge.key "$scratch/munge-key/munge.key"
else
  mungekey -c -k "$scratch/munge-key/munge.key"
fi
chown -R munge:munge "$scratch/munge-key" "$scratch/munge-run"
chmod 700 "$scratch/munge-key"
chmod 600 "$scratch/munge-key/munge.key"
socket="$scratch/munge-run/socket"
su -s /bin/sh munge -c "munged --socket='$socket' --key-file='$scratch/munge-key/munge.key' \
  --pid-file='$scratch/munge-run/munged.pid' --log-file='$scratch/munge-key/munged.log' \
  --seed-file='$scratch/munge-key/munged.seed'"
munged_pid=$(pid_in "$scratch/munge-run/munged.pid")

# Ports of this run's own, so a cluster of the machine's is not disturbed.
port=$(( 20000 + RANDOM % 20000 ))
host=$(hostname -s)
mkdir -p "$scratch/ctld" "$scratch/slurmd"
cat > "$scratch/slurm.conf" <<CONF
ClusterName=hushkittest
SlurmctldHost=$host
SlurmUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
SlurmctldPort=$port
SlurmdPort=$(( port + 1 ))
StateSaveLocation=$scratch/ctld
SlurmdSpoolDir=$scratch/slurmd
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld.log
SlurmdLogFile=$scratch/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
JobAcctGatherType=jobacct_gather/none
MpiDefault=none
NodeName=$host CPUs=4 State=UNKNOWN
PartitionName=hushkit Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$scratch/slurm.conf"
slurmctld
slurmctld_pid=$(pid_in "$scratch/slurmctld.pid")
slurmd
slurmd_pid=$(pid_in "$scratch/slurmd.pid")
for _ in $(seq 60); do
  [ "$(sinfo -h -o %T 2>/dev/null)" = idle ] && break
  sleep 1
done
[ "$(sinfo -h -o %T)" = idle ] || { echo "FAIL: the node did not come up"; tail -n 20 "$scratch"/*.log; exit 1; }

# 23 takes, so that 7 shards are uneven, with a space in the directory name.
work="$scratch/work dir"
mkdir -p "$work/takes"
"$make_wave" small "$work/takes" 23 102400 >/dev/null
cd "$work"
find "$work/takes" -name '*.wav' | sort > list.txt
export HUSHKIT="$hushkit"
for n in 1 3 7; do
  rm -rf "out-$n"
  sbatch --wait --quiet --array=0-$(( n - 1 )) "$script" list.txt "out-$n"
  cat out-$n/part-*.jsonl > "joined-$n.jsonl"
done
"$hushkit" gaps --files-from list.txt --format json > one.jsonl
[ "$(wc -l < one.jsonl)" = 23 ] || { echo "FAIL: one run gave $(wc -l < one.jsonl) lines"; exit 1; }
for n in 1 3 7; do
  [ "$(ls out-$n | wc -l)" = "$n" ] || { echo "FAIL: $n tasks wrote $(ls out-$n | wc -l) parts"; exit 1; }
  cmp one.jsonl "joined-$n.jsonl" || { echo "FAIL: the $n parts joined differ from one run"; exit 1; }
done
# A task that died half-way through its part is continued by resubmitting.
part=out-3/part-00001.jsonl
head -c $(( $(wc -c < "$part") / 2 )) "$part" > cut && mv cut "$part"
sbatch --wait --quiet --array=0-2 "$script" list.txt out-3
cat out-3/part-*.jsonl > joined-again.jsonl
cmp one.jsonl joined-again.jsonl || { echo "FAIL: the continued parts differ from one run"; exit 1; }
echo "slurm: 1, 3 and 7 tasks and a continued task each gave one run's output byte for byte"

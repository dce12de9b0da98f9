#!/bin/sh
# One task of a Slurm job array: the gaps of shard K of N of a list of
# recordings, as JSON Lines, in OUT/part-K.jsonl. Submit it with
#   sbatch --array=0-(N-1) hushkit-array.sh LIST OUT
# and join the parts in order once all tasks are done:
#   cat OUT/part-*.jsonl > all.jsonl
# Resubmitting the same array continues tasks that died: each skips what
# its part already holds.
#SBATCH --job-name=hushkit-gaps
#SBATCH --cpus-per-task=4
#SBATCH --output=hushkit-gaps-%A_%a.log
set -eu
list=$1
out=$2
hushkit=${HUSHKIT:-hushkit}
k=$SLURM_ARRAY_TASK_ID
n=$SLURM_ARRAY_TASK_COUNT
part=$(printf '%s/part-%05d.jsonl' "$out" "$k")
mkdir -p "$out"
# --resume cuts a half line left by a task that died, skips what the part
# holds and appends the rest, a whole line at a time.
exec "$hushkit" gaps --files-from "$list" --shard "$k/$n" --format json \
  --jobs "${SLURM_CPUS_PER_TASK:-1}" --resume "$part"

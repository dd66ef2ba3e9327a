#!/usr/bin/env bash
# One task of an array job: task K of N thresholds inputs K, K+N, K+2N, ... of
# LIST into OUT, records them in OUT/results-K.tsv and skips what an earlier
# run of the same task already did. Its log holds one line per image (and a
# header and a summary), no per-level progress text.
#
#   sbatch --array=0-$((N - 1)) cluster/threshold-array.sbatch LIST OUT N
#
# PELLWICK names the command-line tool (a path, or a command looked up on
# the node's PATH after the setup; default pellwick), PELLWICK_SETUP a shell
# command run first (such as 'module load pellwick'), PELLWICK_KEEP_TREE the
# --keep-tree folder if any; cluster/threshold-cluster sets them.
#SBATCH --job-name=pellwick-threshold
#SBATCH --cpus-per-task=1
set -euo pipefail

list=$1
out=$2
tasks=$3
task=${SLURM_ARRAY_TASK_ID:?run this as an array job (sbatch --array)}
if [ -n "${PELLWICK_SETUP:-}" ]; then
  # Site scripts (environment modules) often read unset variables.
  set +u
  eval "$PELLWICK_SETUP" || { echo "threshold-array: the setup command failed: $PELLWICK_SETUP" >&2; exit 2; }
  set -u
fi
keep_tree=()
[ -z "${PELLWICK_KEEP_TREE:-}" ] || keep_tree=(--keep-tree "$PELLWICK_KEEP_TREE")
tool=${PELLWICK:-pellwick}
command -v "$tool" >/dev/null ||
  { echo "threshold-array: $tool: no such command on $(hostname) (set PELLWICK, or --setup)" >&2; exit 2; }
exec "$tool" --list "$list" --shard "$task/$tasks" --out-dir "$out" "${keep_tree[@]}" \
  --results "$out/results-$task.tsv" --resume --threads "${SLURM_CPUS_PER_TASK:-1}"

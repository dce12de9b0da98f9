#!/usr/bin/env bash
# Fuzzes for a fixed time from the seed corpus; any crash or broken
# invariant fails the run and leaves its input in fuzz/findings/.
#   run_fuzzer.sh FUZZER SEED_GENERATOR SECONDS
set -euo pipefail
fuzzer=$1 seeds=$2 seconds=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$here/findings"
"$seeds" "$work/corpus" >/dev/null
# Leaks known to lie in libraries a fuzzer calls, where it has such a list.
suppressions="$here/$(basename "$fuzzer").lsan"
if [ -f "$suppressions" ]; then export LSAN_OPTIONS="suppressions=$suppressions${LSAN_OPTIONS:+:$LSAN_OPTIONS}"; fi
"$fuzzer" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$here/findings/" -print_final_stats=1 "$work/corpus" 2>"$work/log" || {
  tail -n 40 "$work/log"
  exit 1
}
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ *DONE)' "$work/log" || tail -n 3 "$work/log"
echo "$(basename "$fuzzer"): fuzzed for $seconds s, no crash, no broken invariant"

#!/bin/sh
# One fuzzing campaign outside CI: a target of the sanitize build (ASan and
# UBSan) runs for SECONDS at the lowest priority on a scratch copy of its seed
# corpus, then the corpus it grew is merged and cut down to at most 40 inputs,
# which replace nothing: they are copied into OUT_DIR for review.
#
# Usage: reliability_fuzz.sh TARGET SECONDS SEED_DIR WORK_DIR OUT_DIR
#   e.g. tests/native/reliability_fuzz.sh build/sanitize/fuzz/fuzz_ntx 1800 \
#          fuzz/corpus/ntx /tmp/fuzz-ntx /tmp/fuzz-ntx/keep
# Findings (crashes, leaks, timeouts) land in WORK_DIR/artifacts.
set -eu
target=$(realpath "$1")
seconds=$2
seeds=$(realpath "$3")
work=$(realpath -m "$4")
out=$5
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/corpus" "$work/artifacts" "$work/tmp"
cp "$seeds"/* "$work/corpus/"
export TMPDIR="$work/tmp"
status=0
nice -n 19 "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/campaign.log" 2>&1 || status=$?
grep -E "^Done|^stat::number_of_executed_units|^stat::new_units_added" "$work/campaign.log" || true
ls "$work/artifacts"
rm -rf "$work/merged"
mkdir -p "$work/merged"
nice -n 19 "$target" -merge=1 -use_counters=0 -merge_control_file="$work/merge.ctl" \
  "$work/merged" "$seeds" "$work/corpus" >"$work/merge.log" 2>&1
python3 "$here/reliability_corpus_minimise.py" "$work/merge.ctl" 40 "$out"
exit "$status"

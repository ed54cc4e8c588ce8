#!/usr/bin/env bash
# Runs every built libFuzzer target for a few seconds each, two at a time
# (FUZZ_JOBS); any crash, leak or sanitizer report fails the run.
# FUZZ_ONLY="fuzz_a fuzz_b" runs only the targets named. FUZZ_RECORD=FILE
# appends a line per target to FILE (tab-separated: target, seconds,
# executions, result, date), the record of the long runs.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-20}
jobs=${FUZZ_JOBS:-2}
shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzzers: no fuzz targets in $build/fuzz" >&2
  exit 1
fi

run_one() {
  local target=$1 name corpus seeds
  name=$(basename "$target")
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/${name#fuzz_}"
  local dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  echo "fuzz: $name for ${seconds}s"
  local result=clean status=0
  # Crash, leak and slow-input files go beside the log, not into the working folder.
  if ! "$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -artifact_prefix="$build/$name-" \
    "${dirs[@]}" >"$build/$name.log" 2>&1; then
    echo "fuzz: $name FAILED" >&2
    tail -50 "$build/$name.log" >&2
    result=FAILED status=1
  fi
  if [ -n "${FUZZ_RECORD:-}" ]; then
    local runs
    runs=$(grep -a -o 'Done [0-9]* runs' "$build/$name.log" | tail -1 | tr -dc 0-9 || true)
    printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$seconds" "${runs:-?}" "$result" "$(date -u +%F)" >>"$FUZZ_RECORD"
  fi
  return "$status"
}

failed=0
running=0
ran=0
for target in "${targets[@]}"; do
  [ -x "$target" ] || continue
  if [ -n "${FUZZ_ONLY:-}" ] && [[ " $FUZZ_ONLY " != *" $(basename "$target") "* ]]; then
    continue
  fi
  run_one "$target" &
  running=$((running + 1))
  ran=$((ran + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
[ "$failed" = 0 ] || exit 1
echo "fuzz: $ran targets ran clean"

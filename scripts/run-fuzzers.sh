#!/usr/bin/env bash
# Runs every built libFuzzer target for a few seconds each, two at a time
# (FUZZ_JOBS); any crash, leak or sanitizer report fails the run.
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
  if ! "$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 "${dirs[@]}" >"$build/$name.log" 2>&1; then
    echo "fuzz: $name FAILED" >&2
    tail -50 "$build/$name.log" >&2
    return 1
  fi
}

failed=0
running=0
for target in "${targets[@]}"; do
  [ -x "$target" ] || continue
  run_one "$target" &
  running=$((running + 1))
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
echo "fuzz: ${#targets[@]} targets ran clean"

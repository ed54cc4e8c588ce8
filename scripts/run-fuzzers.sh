#!/usr/bin/env bash
# Runs every built libFuzzer target for a few seconds each; any crash, leak
# or sanitizer report fails the run.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-20}
shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzzers: no fuzz targets in $build/fuzz" >&2
  exit 1
fi
for target in "${targets[@]}"; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/${name#fuzz_}"
  echo "fuzz: $name for ${seconds}s"
  if [ -d "$seeds" ]; then
    "$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 "$corpus" "$seeds" >"$build/$name.log" 2>&1 || { tail -50 "$build/$name.log"; exit 1; }
  else
    "$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 "$corpus" >"$build/$name.log" 2>&1 || { tail -50 "$build/$name.log"; exit 1; }
  fi
done
echo "fuzz: ${#targets[@]} targets ran clean"

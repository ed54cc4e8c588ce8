#!/usr/bin/env bash
# Runs the benchmarks: each compares one of our commands with `cat` of the
# same image and, where one exists, with a peer tool; bench_ui_models.sh
# prints the desktop models' figures (built with -DSTELVORAN_BENCH=ON). Images are built once
# into BUILD/bench-images.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
cli=$(cd "$build" && pwd)/src/cli/stelvoran-cli
images="$build/bench-images"
mkdir -p "$images"

for script in "$here"/bench_*.sh; do
  [ -f "$script" ] || continue
  bash "$script" "$cli" "$images"
done

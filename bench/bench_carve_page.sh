#!/usr/bin/env bash
# The Signature Search driven through the desktop page (offscreen, its views
# shown and fed as the scan runs) against the command line's `carve` of the
# same range and types, on a page-cached 1 GiB carving fixture, every
# Signature type, both passes, files written. Prints the median of 3 runs of
# each and their ratio (page / command line).
#
#   bench/bench_carve_page.sh CLI WORK_DIR [SIZE_MIB]
# (the page's driver is the GUI test binary of the same build)
set -euo pipefail
cli=$1 work=$2 size=${3:-1024}
here=$(cd "$(dirname "$0")" && pwd)
driver="$(cd "$(dirname "$cli")/../.." && pwd)/tests/ui/stelvoran_ui_tests"
if [ ! -x "$driver" ]; then
  echo "bench_carve_page: $driver is not built (the desktop program and its tests)" >&2
  exit 0
fi
maker="$here/../tests/fixtures/make_carving.sh"
dir="$work/carving"
name="carving${size}m"
img="$dir/$name.img"
mkdir -p "$dir"
if [ ! -f "$img" ] || [ "$maker" -nt "$img" ]; then
  echo "bench_carve_page: building the ${size} MiB carving fixture" >&2
  bash "$maker" "$dir" "$size" "$name"
fi
end=$(( $(stat -c %s "$img") / 512 - 1 ))
cat "$img" >/dev/null

out=$(mktemp -d "$dir/out.XXXXXX")
trap 'rm -rf "$out"' EXIT

median() { sort -g | sed -n 2p; }

cli_times=()
page_times=()
# Each run writes about as much as it reads: `sync` before each timed run,
# so that one run's writeback does not land in the next one's time.
for _ in 1 2 3; do
  rm -rf "$out/cli" && mkdir -p "$out/cli"
  sync
  start=$(date +%s.%N)
  "$cli" -q --image "$img" carve --disk 0 --start 0 --end "$end" --dest "$out/cli" >/dev/null
  stop=$(date +%s.%N)
  cli_times+=("$(echo "$stop - $start" | bc -l)")

  rm -rf "$out/page" && mkdir -p "$out/page"
  sync
  seconds=$(QT_QPA_PLATFORM=offscreen STELVORAN_BENCH_IMAGE="$img" STELVORAN_BENCH_DEST="$out/page" \
    STELVORAN_BENCH_END="$end" "$driver" --gtest_also_run_disabled_tests \
    --gtest_filter='CarvingPageBench.*' 2>/dev/null | sed -n 's/^page_seconds=//p')
  page_times+=("$seconds")
done
cli_median=$(printf '%s\n' "${cli_times[@]}" | median)
page_median=$(printf '%s\n' "${page_times[@]}" | median)
cli_files=$(find "$out/cli" -type f | wc -l)
page_files=$(find "$out/page" -type f | wc -l)
printf 'Signature Search, %d MiB, every type, both passes, files written:\n' "$size"
printf '  command line carve  %.3fs  (%d files)\n' "$cli_median" "$cli_files"
printf '  desktop page        %.3fs  (%d files)\n' "$page_median" "$page_files"
printf '  ratio page / command line: %.3f (at most 1.15 expected)\n' "$(echo "$page_median / $cli_median" | bc -l)"

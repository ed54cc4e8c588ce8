#!/usr/bin/env bash
# The Photo Search driven through the desktop page (offscreen, its thumbnail
# view shown and fed as the scan runs) against the command line's
# `carve --kind photo` of the same range, which writes the same files and
# makes no thumbnails, on a page-cached 1 GiB carving fixture, both passes.
# Prints the median of 3 runs of each, their ratio (page / command line:
# the page is done when the scan has ended and the thumbnails on screen are
# made; the time until every thumbnail is made is printed too)
# and the load average. Then the page's peak memory over an image of
# 20,000 small pictures (GNU time's maximum resident set size).
#
#   bench/bench_photo_page.sh CLI WORK_DIR [SIZE_MIB]
# (the page's driver is the GUI test binary of the same build)
set -euo pipefail
cli=$1 work=$2 size=${3:-1024}
here=$(cd "$(dirname "$0")" && pwd)
driver="$(cd "$(dirname "$cli")/../.." && pwd)/tests/ui/stelvoran_ui_tests"
if [ ! -x "$driver" ]; then
  echo "bench_photo_page: $driver is not built (the desktop program and its tests)" >&2
  exit 0
fi
maker="$here/../tests/fixtures/make_carving.sh"
dir="$work/carving"
name="carving${size}m"
img="$dir/$name.img"
mkdir -p "$dir"
if [ ! -f "$img" ] || [ "$maker" -nt "$img" ]; then
  echo "bench_photo_page: building the ${size} MiB carving fixture" >&2
  bash "$maker" "$dir" "$size" "$name"
fi
end=$(( $(stat -c %s "$img") / 512 - 1 ))
cat "$img" >/dev/null

out=$(mktemp -d "$dir/out.XXXXXX")
trap 'rm -rf "$out"' EXIT

median() { sort -g | sed -n 2p; }
page_run() { # IMAGE END DEST
  QT_QPA_PLATFORM=offscreen STELVORAN_BENCH_IMAGE="$1" STELVORAN_BENCH_END="$2" STELVORAN_BENCH_DEST="$3" \
    "$driver" --gtest_also_run_disabled_tests --gtest_filter='PhotoPageBench.*' 2>/dev/null
}

cli_times=()
page_times=()
all_times=()
thumbnails=0
for _ in 1 2 3; do
  rm -rf "$out/cli" && mkdir -p "$out/cli"
  sync
  start=$(date +%s.%N)
  "$cli" -q --image "$img" carve --disk 0 --kind photo --start 0 --end "$end" --dest "$out/cli" >/dev/null
  stop=$(date +%s.%N)
  cli_times+=("$(echo "$stop - $start" | bc -l)")

  rm -rf "$out/page" && mkdir -p "$out/page"
  sync
  report=$(page_run "$img" "$end" "$out/page")
  page_times+=("$(sed -n 's/^page_seconds=//p' <<<"$report")")
  all_times+=("$(sed -n 's/^all_thumbnails_seconds=//p' <<<"$report")")
  thumbnails=$(sed -n 's/^thumbnails=//p' <<<"$report")
done
load=$(uptime | sed 's/.*load average: //')
cli_median=$(printf '%s\n' "${cli_times[@]}" | median)
page_median=$(printf '%s\n' "${page_times[@]}" | median)
all_median=$(printf '%s\n' "${all_times[@]}" | median)
cli_files=$(find "$out/cli" -type f | wc -l)
page_files=$(find "$out/page" -type f | wc -l)
printf 'Photo Search, %d MiB, both passes, files written:\n' "$size"
printf '  command line carve --kind photo  %.3fs  (%d files)\n' "$cli_median" "$cli_files"
printf '  desktop page with thumbnails     %.3fs  (%d files, %d thumbnails)\n' "$page_median" "$page_files" "$thumbnails"
printf '  ratio page / command line: %.3f (at most 1.5 expected)\n' "$(echo "$page_median / $cli_median" | bc -l)"
printf '  every thumbnail of the view made after %.3fs (ratio %.3f)\n' "$all_median" "$(echo "$all_median / $cli_median" | bc -l)"
printf '  load average: %s\n' "$load"

# Peak memory of the page over 20,000 pictures.
many="$dir/photos20000.img"
if [ ! -f "$many" ] || [ "$here/photo_many_image.sh" -nt "$many" ]; then
  bash "$here/photo_many_image.sh" "$many" 20000
fi
rm -rf "$out/page" && mkdir -p "$out/page"
many_end=$(( $(stat -c %s "$many") / 512 - 1 ))
/usr/bin/time -v -o "$out/time.txt" env QT_QPA_PLATFORM=offscreen STELVORAN_BENCH_IMAGE="$many" \
  STELVORAN_BENCH_END="$many_end" STELVORAN_BENCH_DEST="$out/page" \
  "$driver" --gtest_also_run_disabled_tests --gtest_filter='PhotoPageBench.*' >"$out/many.txt" 2>/dev/null
peak_kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$out/time.txt")
printf 'Photo Search over 20,000 pictures: %s thumbnails in %ss, peak memory %.1f MB (under 500 MB expected)\n' \
  "$(sed -n 's/^thumbnails=//p' "$out/many.txt")" "$(sed -n 's/^page_seconds=//p' "$out/many.txt")" \
  "$(echo "$peak_kib / 1024" | bc -l)"

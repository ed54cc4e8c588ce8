#!/usr/bin/env bash
# The carving scan on a page-cached 1 GiB carving fixture (real files in
# random filler, tests/fixtures/make_carving.sh):
#   1. the scan rate with every shipped Signature type and nothing written
#      (--dry-run), for the General pass alone and for both passes;
#   2. a full carve, written to disk, against PhotoRec with all its formats
#      in batch mode on the same image, with each side's count of files.
#
#   bench/bench_carve.sh CLI WORK_DIR [SIZE_MIB]
set -euo pipefail
cli=$1 work=$2 size=${3:-1024}
here=$(cd "$(dirname "$0")" && pwd)
maker="$here/../tests/fixtures/make_carving.sh"
dir="$work/carving"
name="carving${size}m"
img="$dir/$name.img"
mkdir -p "$dir"
if [ ! -f "$img" ] || [ "$maker" -nt "$img" ]; then
  echo "bench_carve: building the ${size} MiB carving fixture" >&2
  bash "$maker" "$dir" "$size" "$name"
fi
placed=$(grep -vc '^#' "$dir/$name.manifest.tsv")
bytes=$(stat -c %s "$img")

cat "$img" >/dev/null
cat "$img" >/dev/null

# Median wall time in seconds of 5 runs.
median() {
  local times=() i start end
  for i in 1 2 3 4 5; do
    start=$(date +%s.%N)
    bash -c "$1" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n 3p
}

scan="'$cli' -q --image '$img' carve --disk 0 --start 0 --dry-run"
general=$(median "$scan --no-thorough")
both=$(median "$scan")
cat_time=$(median "cat '$img' > /dev/null")
printf 'scan, output discarded (%d MiB, every Signature type):\n' "$size"
printf '  cat                %.3fs  %.2f GB/s\n' "$cat_time" "$(echo "$bytes / $cat_time / 1000000000" | bc -l)"
printf '  General pass       %.3fs  %.2f GB/s\n' "$general" "$(echo "$bytes / $general / 1000000000" | bc -l)"
printf '  General + Thorough %.3fs  %.2f GB/s of sectors examined (two passes)\n' "$both" \
  "$(echo "2 * $bytes / $both / 1000000000" | bc -l)"

out=$(mktemp -d "$dir/out.XXXXXX")
trap 'rm -rf "$out"' EXIT
ours="rm -rf '$out/ours'; mkdir -p '$out/ours'; '$cli' -q --image '$img' carve --disk 0 --start 0 --dest '$out/ours' >/dev/null"
peer="rm -rf '$out/photorec'; mkdir -p '$out/photorec'; photorec /d '$out/photorec/recup' /cmd '$img' partition_none,fileopt,everything,enable,search >/dev/null 2>&1"
echo "full carve, files written:"
bash "$here/compare.sh" --name "  carve ${size} MiB" --image "$img" --ours "$ours" --peer "$peer" --runs 3
# The last run of each command left its files in place.
ours_general=$(find "$out/ours/Stelvoran/Signature Search/General" -type f | wc -l)
ours_all=$(find "$out/ours" -type f | wc -l)
peer_count=$(find "$out/photorec" -type f ! -name report.xml | wc -l)
printf '  files: placed %d; ours %d in General (%d with Thorough); PhotoRec %d\n' "$placed" "$ours_general" "$ours_all" \
  "$peer_count"

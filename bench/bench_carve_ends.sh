#!/usr/bin/env bash
# Carved files cut where their format ends, on the page-cached 1 GiB carving
# fixture (tests/fixtures/make_carving.sh): a full carve with ends (the
# default) against the same carve with --whole-runs and against PhotoRec (and
# foremost when it is installed) on the same image in the same run. Prints
# the median time of each, the ratios, the bytes each wrote and how many
# placed files each wrote byte for byte.
#
#   bench/bench_carve_ends.sh CLI WORK_DIR [SIZE_MIB] [RUNS]
set -euo pipefail
cli=$1 work=$2 size=${3:-1024} runs=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)
maker="$here/../tests/fixtures/make_carving.sh"
dir="$work/carving"
name="carving${size}m"
img="$dir/$name.img"
manifest="$dir/$name.manifest.tsv"
mkdir -p "$dir"
if [ ! -f "$img" ] || [ "$maker" -nt "$img" ]; then
  echo "bench_carve_ends: building the ${size} MiB carving fixture" >&2
  bash "$maker" "$dir" "$size" "$name"
fi
placed=$(grep -vc '^#' "$manifest")
placed_bytes=$(grep -v '^#' "$manifest" | awk '{ s += $3 } END { print s }')
cat "$img" >/dev/null

out=$(mktemp -d "$dir/ends.XXXXXX")
trap 'rm -rf "$out"' EXIT

# Median wall time in seconds of `runs` runs of a command.
median() {
  local times=() i start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    bash -c "$1" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p"
}

# Files and bytes written below a folder, and how many of the files are
# byte for byte one of the placed files.
report() {
  local label=$1 folder=$2 seconds=$3 bytes files exact
  bytes=$(find "$folder" -type f ! -name report.xml ! -name audit.txt -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  files=$(find "$folder" -type f ! -name report.xml ! -name audit.txt | wc -l)
  exact=$(awk 'NR == FNR { if ($0 !~ /^#/) placed[$4] = 1; next } ($1 in placed) { n++ } END { print n + 0 }' \
    "$manifest" <(find "$folder" -type f -print0 | xargs -0 -r sha256sum))
  printf '  %-16s %8.3fs  %6d files  %12d bytes  %6d files byte-identical to a placed file\n' \
    "$label" "$seconds" "$files" "$bytes" "$exact"
}

ends="rm -rf '$out/ends'; mkdir -p '$out/ends'; '$cli' -q --image '$img' carve --disk 0 --start 0 --dest '$out/ends'"
whole="rm -rf '$out/whole'; mkdir -p '$out/whole'; '$cli' -q --image '$img' carve --disk 0 --start 0 --whole-runs --dest '$out/whole'"
photorec_cmd="rm -rf '$out/photorec'; mkdir -p '$out/photorec'; photorec /d '$out/photorec/recup' /cmd '$img' partition_none,fileopt,everything,enable,search"
foremost_cmd="rm -rf '$out/foremost'; foremost -Q -i '$img' -o '$out/foremost'"

printf 'full carve of %d MiB, %d placed files (%d bytes), median of %d runs:\n' "$size" "$placed" "$placed_bytes" "$runs"
t_ends=$(median "$ends")
report "ends (default)" "$out/ends" "$t_ends"
t_whole=$(median "$whole")
report "--whole-runs" "$out/whole" "$t_whole"
t_photorec=
if command -v photorec >/dev/null; then
  t_photorec=$(median "$photorec_cmd")
  report "PhotoRec" "$out/photorec" "$t_photorec"
fi
if command -v foremost >/dev/null; then
  t_foremost=$(median "$foremost_cmd")
  report "foremost" "$out/foremost" "$t_foremost"
fi
printf '  ends / whole-runs  %.2fx (at most 1.3x wanted)\n' "$(echo "$t_ends / $t_whole" | bc -l)"
if [ -n "$t_photorec" ]; then
  printf '  ends / PhotoRec    %.2fx (at most 0.25x wanted)\n' "$(echo "$t_ends / $t_photorec" | bc -l)"
fi

#!/usr/bin/env bash
# Times one of our commands against `cat IMG > /dev/null` on the same image
# (page cache warm) and, when given, against a peer command; prints the
# median of several runs of each and the ratios.
#
#   bench/compare.sh --name NAME --image IMG --ours "COMMAND" [--peer "COMMAND"] [--runs N] [--before "COMMAND"]
#
# Commands run through bash; they should discard their output themselves.
# `--before` runs untimed before every timed run (removing the last run's
# saved files, say), so that only the tools' own work is measured.
set -euo pipefail

name=bench runs=5 image= ours= peer= before=:
while [ $# -gt 0 ]; do
  case "$1" in
    --name) name=$2; shift 2 ;;
    --image) image=$2; shift 2 ;;
    --ours) ours=$2; shift 2 ;;
    --peer) peer=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    *) echo "compare.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$image" ] && [ -n "$ours" ] || { echo "compare.sh: --image and --ours are required" >&2; exit 2; }

# Median wall time in seconds of `runs` runs of a command.
median_seconds() {
  local command=$1 times=() i start end
  for ((i = 0; i < runs; i++)); do
    bash -c "$before" >/dev/null 2>&1 || true
    start=$(date +%s.%N)
    bash -c "$command" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

# Warm the page cache so every command reads from memory.
cat "$image" >/dev/null
cat "$image" >/dev/null

cat_time=$(median_seconds "cat '$image' > /dev/null")
ours_time=$(median_seconds "$ours")
printf '%-28s cat %.3fs  ours %.3fs  ours/cat %.2f' "$name" "$cat_time" "$ours_time" "$(echo "$ours_time / $cat_time" | bc -l)"
if [ -n "$peer" ]; then
  peer_time=$(median_seconds "$peer")
  printf '  peer %.3fs  ours/peer %.2f' "$peer_time" "$(echo "$ours_time / $peer_time" | bc -l)"
fi
printf '\n'

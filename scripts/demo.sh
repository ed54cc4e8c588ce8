#!/usr/bin/env bash
# The demo: builds a small sample memory card (a FAT32 volume with photos,
# some of them deleted) and runs the command line's Basic Search on it, then
# saves what it found below a demo folder.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
cli="$build/src/cli/stelvoran-cli"
demo="$build/demo"
mkdir -p "$demo"
card="$demo/sample-card.img"
bash "$here/scripts/make_sample_card.sh" "$card"

echo "== The sample card as the drive tree shows it"
"$cli" --image "$card" disks
echo
if "$cli" basic --help >/dev/null 2>&1; then
  echo "== Basic Search of drive D: (deleted entries included)"
  "$cli" --image "$card" basic --drive D: --list
  rm -rf "$demo/recovered"
  echo
  echo "== Saving everything below $demo/recovered"
  "$cli" --image "$card" basic --drive D: --save-all "$demo/recovered" --on-exists overwrite
  echo
  (cd "$demo/recovered" && find . -type f | sort | head -40)
else
  echo "== Volume parameters of drive D:"
  "$cli" --image "$card" params --drive D:
fi

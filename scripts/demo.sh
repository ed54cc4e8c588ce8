#!/usr/bin/env bash
# The demo: builds a small sample memory card (a FAT32 volume with photos,
# some of them deleted). With a display ($DISPLAY or $WAYLAND_DISPLAY) and
# the desktop program built, it opens the program with the card attached as
# drive D:. Otherwise (or with STELVORAN_DEMO_CLI=1) it runs the command
# line's Basic Search on the card and saves what it found below a demo folder.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
cli="$build/src/cli/stelvoran-cli"
demo="$build/demo"
mkdir -p "$demo"
card="$demo/sample-card.img"
bash "$here/scripts/make_sample_card.sh" "$card"

gui="$build/src/ui/stelvoran"
if [ -z "${STELVORAN_DEMO_CLI:-}" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$gui" ]; then
  echo "== Opening Stelvoran with the sample card attached (drive D:)"
  echo "   Basic Search, select D:, Next: the deleted photos show in DCIM."
  exec "$gui" --image "$card"
fi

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

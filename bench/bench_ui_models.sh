#!/usr/bin/env bash
# The desktop program's models under load, as figures: built only with
# -DSTELVORAN_BENCH=ON (and the desktop program), else a note says how.
set -euo pipefail
cli=$1
bench=$(cd "$(dirname "$cli")/../.." && pwd)/bench/ui_models_bench
if [ ! -x "$bench" ]; then
  echo "ui models: not built (configure with -DSTELVORAN_BENCH=ON and build ui_models_bench)"
  exit 0
fi
QT_QPA_PLATFORM=offscreen "$bench"

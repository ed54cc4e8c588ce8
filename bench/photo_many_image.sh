#!/usr/bin/env bash
# An image of COUNT small pictures (JPEG, PNG and GIF in turn, 160x120 and
# smaller, made by ImageMagick) in random filler, for the Photo page's
# memory benchmark.
#
#   bench/photo_many_image.sh OUT.img COUNT
set -euo pipefail
out=$1 count=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/photo_many.XXXXXX")
trap 'rm -rf "$work"' EXIT
convert -seed 5 -size 160x120 plasma:fractal -strip -quality 85 "$work/a.jpg"
convert -seed 6 -size 120x90 plasma:fractal -strip "$work/b.png"
convert -seed 7 -size 96x72 plasma:fractal -strip "$work/c.gif"
python3 - "$out" "$count" "$work" <<'PY'
import os, random, sys
out, count, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
SECTOR = 512
pictures = [open(os.path.join(work, n), "rb").read() for n in ("a.jpg", "b.png", "c.gif")]
rng = random.Random(20261215)
with open(out + ".part", "wb") as f:
    at = 64 * SECTOR
    for i in range(count):
        data = pictures[i % 3]
        gap = rng.randrange(1, 8)
        f.seek(at)
        f.write(data)
        at += ((len(data) + SECTOR - 1) // SECTOR + gap) * SECTOR
    size = (at // (1 << 20) + 1) << 20
    f.seek(size - 1)
    f.write(b"\0")
os.replace(out + ".part", out)
PY

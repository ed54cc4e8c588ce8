#!/usr/bin/env bash
# Deep Search (FAT32) of a 2 GiB FAT32 image holding 30,000 files in 300
# folders, as a whole disk, against cat of the image. The image is the one
# bench_basic_fat32.sh uses, made the same way when missing.
#
#   bench/bench_deep_fat.sh CLI IMAGESDIR
#
# The volume-assignment micro-benchmark is bench/assign_volumes_bench.cpp
# (cmake -DSTELVORAN_BENCH=ON; target assign_volumes_bench).
set -euo pipefail
cli=$1 images=$2
here=$(cd "$(dirname "$0")" && pwd)
img="$images/fat32-2g.img"
tree="$images/fat32-2g-files"

if [ ! -f "$img.done" ]; then
  rm -rf "$tree" "$img"
  mkdir -p "$tree"
  # 30,000 files of 1 to 120 KiB in 300 folders of 3 levels, from a fixed seed.
  python3 - "$tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(2026)
pool = rng.randbytes(1 << 20)
for i in range(30000):
    folder = os.path.join(root, "D%02d" % (i % 30), "S%02d" % ((i // 30) % 10))
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(1024, 120 * 1024)
    start = rng.randint(0, len(pool) - size)
    with open(os.path.join(folder, "F%05d.BIN" % i), "wb") as f:
        f.write(pool[start:start + size])
PY
  mkfs.fat -F 32 -C "$img" $((2 * 1024 * 1024)) >/dev/null
  MTOOLS_SKIP_CHECK=1 mcopy -s -i "$img" "$tree"/* ::/
  touch "$img.done"
fi

bash "$here/compare.sh" --name "deep scan FAT32 2 GiB" --image "$img" --runs 3 \
  --ours "'$cli' -q --image '$img' deep --disk 0 --fs FAT32"

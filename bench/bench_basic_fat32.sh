#!/usr/bin/env bash
# Basic Search of a 2 GiB FAT32 image holding 30,000 files, against cat of
# the image; and saving everything, against copying the same files with cp.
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

bash "$here/compare.sh" --name "basic scan FAT32 2 GiB" --image "$img" --runs 3 \
  --ours "'$cli' -q --image '$img' basic --drive D:" --peer "fls -r '$img'"

out="$images/fat32-2g-saved"
bash "$here/compare.sh" --name "save-all FAT32 2 GiB" --image "$img" --runs 3 \
  --ours "rm -rf '$out'; '$cli' -q --image '$img' basic --drive D: --save-all '$out' --on-exists overwrite" \
  --peer "rm -rf '$out'; cp -r '$tree' '$out'"
rm -rf "$out"

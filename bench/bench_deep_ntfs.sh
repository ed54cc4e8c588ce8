#!/usr/bin/env bash
# The NTFS Deep scan reads every sector of the drive in 512 KiB blocks and
# decodes only the sectors that begin a file record: it should cost little
# more than reading the drive. The drive is a 2 GiB NTFS volume formatted over
# random bytes (so the page cache holds real data, not holes) and holding a
# few thousand files in nested folders, written through the ntfs-3g mount.
set -euo pipefail
cli=$1 images=$2
here=$(cd "$(dirname "$0")" && pwd)
img="$images/deep_ntfs_2g.img"
if [ ! -f "$img" ]; then
  head -c $((2048 * 1024 * 1024)) /dev/urandom >"$img.tmp"
  mkntfs -F -f -q -s 512 -c 4096 -L DEEPBENCH "$img.tmp" >/dev/null 2>&1
  mnt=$(mktemp -d)
  ntfs-3g -o no_detach "$img.tmp" "$mnt" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do mountpoint -q "$mnt" && break; sleep 0.1; done
  python3 - "$mnt" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(2026)
for d in range(60):
    folder = os.path.join(root, f"folder{d:02d}", f"sub{d % 7}")
    os.makedirs(folder, exist_ok=True)
    for f in range(50):
        with open(os.path.join(folder, f"file{f:03d}.bin"), "wb") as out:
            out.write(rng.randbytes(rng.choice((200, 3000, 40000))))
PY
  sync
  umount "$mnt"
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  rmdir "$mnt"
  mv "$img.tmp" "$img"
fi
bash "$here/compare.sh" --name "NTFS deep scan (2 GiB drive)" --image "$img" \
  --ours "'$cli' -q --image '$img' deep --drive D: --fs NTFS"

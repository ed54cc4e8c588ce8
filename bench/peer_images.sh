# Makes the images on which we are measured against The Sleuth Kit, once:
# 30,000 files of 1 to 120 KiB in 3,096 folders, of which 24% are then
# deleted, on a 2 GiB FAT32 volume (mtools) and a 2 GiB NTFS volume (the
# ntfs-3g mount), and the FAT32 image once more after a quick format.
# Sourced, not run (bench/run.sh runs only bench_*.sh). Sets `fat_img`,
# `ntfs_img` and `formatted_img` below IMAGESDIR.

# Writes the file set under DIR and the list of files to delete (relative
# paths, one per line) to DIR.deleted.
#   make_peer_tree DIR
make_peer_tree() {
  mkdir -p "$1"
  python3 - "$1" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(17)
pool = rng.randbytes(1 << 20)
# 24 top folders of 8 sub-folders of 15 sub-sub-folders: 3,096 folders.
folders = []
for a in range(24):
    for b in range(8):
        for c in range(15):
            folders.append(os.path.join("T%02d" % a, "S%d" % b, "U%02d" % c))
files = []
for i in range(30000):
    rel = os.path.join(folders[i % len(folders)], "F%05d.BIN" % i)
    os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
    size = rng.randint(1024, 120 * 1024)
    start = rng.randint(0, len(pool) - size)
    with open(os.path.join(root, rel), "wb") as f:
        f.write(pool[start:start + size])
    files.append(rel)
deleted = rng.sample(files, len(files) * 24 // 100)
with open(root + ".deleted", "w") as f:
    f.write("\n".join(sorted(deleted)) + "\n")
PY
}

#   make_peer_images IMAGESDIR
make_peer_images() {
  local dir=$1/peer tree mnt pid
  mkdir -p "$dir"
  tree="$dir/files"
  fat_img="$dir/fat32-30k.img"
  ntfs_img="$dir/ntfs-30k.img"
  formatted_img="$dir/fat32-30k-formatted.img"
  [ -f "$dir/done" ] && return 0
  rm -rf "$tree" "$tree.deleted" "$fat_img" "$ntfs_img" "$formatted_img"
  make_peer_tree "$tree"

  mkfs.fat -F 32 -C "$fat_img" $((2 * 1024 * 1024)) >/dev/null
  MTOOLS_SKIP_CHECK=1 mcopy -s -i "$fat_img" "$tree"/* ::/
  sed 's|^|::/|' "$tree.deleted" | tr '\n' '\0' | MTOOLS_SKIP_CHECK=1 xargs -0 mdel -i "$fat_img"

  # A quick format keeps the data area and writes a new, empty FAT and root.
  cp "$fat_img" "$formatted_img"
  mkfs.fat -F 32 "$formatted_img" >/dev/null

  truncate -s 2G "$ntfs_img"
  mkntfs -F -f -q -s 512 -c 4096 -L PEERBENCH "$ntfs_img" >/dev/null 2>&1
  mnt=$(mktemp -d)
  ntfs-3g -o no_detach "$ntfs_img" "$mnt" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do mountpoint -q "$mnt" && break; sleep 0.1; done
  cp -r "$tree"/. "$mnt"/
  (cd "$mnt" && tr '\n' '\0' <"$tree.deleted" | xargs -0 rm -f)
  sync
  umount "$mnt"
  wait "$pid" || true
  rmdir "$mnt"
  touch "$dir/done"
}

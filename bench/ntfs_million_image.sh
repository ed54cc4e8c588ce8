# Makes the NTFS image of 1,000,000 files once: 900 folders of 1,000 small
# files and one folder of 100,000, written through the ntfs-3g mount. The
# files are small enough to live inside their records, so the image stays
# mostly MFT. Sourced, not run. Sets `million_img` below IMAGESDIR.

#   make_ntfs_million_image IMAGESDIR
make_ntfs_million_image() {
  local mnt pid
  million_img="$1/ntfs-1m.img"
  [ -f "$million_img.done" ] && return 0
  rm -f "$million_img"
  truncate -s 6G "$million_img"
  mkntfs -F -f -q -s 512 -c 4096 -L MILLION "$million_img" >/dev/null 2>&1
  mnt=$(mktemp -d)
  ntfs-3g -o no_detach,big_writes "$million_img" "$mnt" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do mountpoint -q "$mnt" && break; sleep 0.1; done
  python3 - "$mnt" <<'PY'
import os, sys
root = sys.argv[1]
def fill(folder, count, start):
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        fd = os.open(os.path.join(folder, "f%07d.txt" % (start + i)), os.O_WRONLY | os.O_CREAT, 0o644)
        os.write(fd, b"%07d\n" % (start + i))
        os.close(fd)
fill(os.path.join(root, "big"), 100000, 0)
for d in range(900):
    fill(os.path.join(root, "d%03d" % d), 1000, 100000 + d * 1000)
PY
  sync
  umount "$mnt"
  wait "$pid" || true
  rmdir "$mnt"
  touch "$million_img.done"
}

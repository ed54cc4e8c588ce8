# Makes the 2 GiB exFAT benchmark image once: 30,000 files of 1 to 120 KiB
# in 300 folders of 2 levels (the same seeded files as the FAT32 image),
# written with mkfs.exfat and copied in through an exfat-fuse mount of a loop
# device (4 KiB clusters). Sourced, not run (bench/run.sh runs only bench_*.sh). Sets `img`
# below IMAGESDIR.

source "$(dirname "${BASH_SOURCE[0]}")/file_tree.sh"

#   make_exfat_2g_image IMAGESDIR
make_exfat_2g_image() {
  img="$1/exfat-2g.img"
  [ -f "$img.done" ] && return 0
  local tree="$1/exfat-2g-files" mnt="$1/exfat-2g-mnt" loop pid i
  rm -rf "$tree" "$img"
  mkdir -p "$mnt"
  make_bench_file_tree "$tree"
  truncate -s 2G "$img"
  # 4 KiB clusters: 30,000 files of 60 KiB on average fit with room to spare.
  mkfs.exfat -c 4K -L BENCH "$img" >/dev/null
  loop=$(losetup --find --show "$img")
  mount.exfat-fuse -d "$loop" "$mnt" >/dev/null 2>&1 &
  pid=$!
  for i in $(seq 100); do mountpoint -q "$mnt" && break; sleep 0.1; done
  local copied=0
  cp -r "$tree"/* "$mnt"/ && copied=1
  sync
  umount "$mnt"
  # Our own exfat-fuse exits after the unmount; wait for it by its pid.
  for i in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  losetup -d "$loop"
  rmdir "$mnt"
  [ "$copied" = 1 ] || { echo "exfat_2g_image: copying the files failed" >&2; return 1; }
  rm -rf "$tree"
  touch "$img.done"
}

# Makes the 2 GiB FAT32 benchmark image once: 30,000 files in 300 folders,
# copied in with mtools; the files stay beside it as the copy baseline.
# Sourced, not run (bench/run.sh runs only bench_*.sh). Sets `img` and
# `tree` below IMAGESDIR.

source "$(dirname "${BASH_SOURCE[0]}")/file_tree.sh"

#   make_fat32_2g_image IMAGESDIR
make_fat32_2g_image() {
  img="$1/fat32-2g.img"
  tree="$1/fat32-2g-files"
  [ -f "$img.done" ] && return 0
  rm -rf "$tree" "$img"
  make_bench_file_tree "$tree"
  mkfs.fat -F 32 -C "$img" $((2 * 1024 * 1024)) >/dev/null
  MTOOLS_SKIP_CHECK=1 mcopy -s -i "$img" "$tree"/* ::/
  touch "$img.done"
}

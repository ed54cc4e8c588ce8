#!/usr/bin/env bash
# Our listing and saving side by side with The Sleuth Kit on the same images,
# in one run: 30,000 files in 3,096 folders with 24% deleted, on FAT32 and
# NTFS, and the FAT32 volume after a quick format (bench/peer_images.sh).
# Each line prints cat of the image, ours, the peer and the ratios. Then the
# NTFS volume of 1,000,000 files (bench/ntfs_million_image.sh): time and peak
# memory of its listing and its save, and its listing time against the
# 30,000-file volume's, so that growth with size shows.
#
#   bench/bench_peers.sh CLI IMAGESDIR
set -euo pipefail
cli=$1 images=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=peer_images.sh
source "$here/peer_images.sh"
# shellcheck source=ntfs_million_image.sh
source "$here/ntfs_million_image.sh"
make_peer_images "$images"
make_ntfs_million_image "$images/peer"

# Saved files go to memory (/dev/shm) where it exists, so that the figures
# are the tools' own work, not the destination disk's write-back; both tools
# write to the same place. SAVE_ROOT chooses another.
save_root=${SAVE_ROOT:-/dev/shm}
[ -d "$save_root" ] && [ -w "$save_root" ] || save_root=$images
out="$save_root/stelvoran-peer-saved"
# Five runs each: the saves swing with the machine's load. The last run's
# saved files are removed before each run, untimed.
compare() { bash "$here/compare.sh" --runs 5 --before "rm -rf '$out'" "$@"; }

compare --name "FAT32 Basic listing" --image "$fat_img" \
  --ours "'$cli' -q --image '$fat_img' basic --drive D: --list >/dev/null" \
  --peer "fls -r -p '$fat_img' >/dev/null"
compare --name "NTFS Basic listing" --image "$ntfs_img" \
  --ours "'$cli' -q --image '$ntfs_img' basic --drive D: --list >/dev/null" \
  --peer "fls -r -p '$ntfs_img' >/dev/null"
compare --name "FAT32 save-all" --image "$fat_img" \
  --ours "'$cli' -q --image '$fat_img' basic --drive D: --save-all '$out' --on-exists overwrite" \
  --peer "tsk_recover -e '$fat_img' '$out'"
compare --name "NTFS save-all" --image "$ntfs_img" \
  --ours "'$cli' -q --image '$ntfs_img' basic --drive D: --save-all '$out' --on-exists overwrite" \
  --peer "tsk_recover -e '$ntfs_img' '$out'"
compare --name "Deep FAT32 save-all, formatted" --image "$formatted_img" \
  --ours "'$cli' -q --image '$formatted_img' deep --disk 0 --fs FAT32 --save-all '$out' --on-exists overwrite" \
  --peer "tsk_recover -e '$formatted_img' '$out'"
rm -rf "$out"

# Median of three runs: "SECONDS PEAK_KIB" of a command; the saved files of
# the run before are removed first, untimed.
measure() {
  local runs=() i figures
  figures=$(mktemp)
  for i in 1 2 3; do
    rm -rf "$out"
    /usr/bin/time -f '%e %M' -o "$figures" bash -c "$1" >/dev/null 2>&1 || true
    runs+=("$(tail -1 "$figures")")
  done
  rm -f "$figures"
  printf '%s\n' "${runs[@]}" | sort -g | sed -n 2p
}
cat "$million_img" >/dev/null
small=$(measure "'$cli' -q --image '$ntfs_img' basic --drive D: --list")
large=$(measure "'$cli' -q --image '$million_img' basic --drive D: --list")
saved=$(measure "'$cli' -q --image '$million_img' basic --drive D: --save-all '$out' --on-exists overwrite")
rm -rf "$out"
read -r small_s small_kib <<<"$small"
read -r large_s large_kib <<<"$large"
read -r saved_s saved_kib <<<"$saved"
printf '%-28s %.2fs  peak %d MiB\n' "NTFS 30,000 files listing" "$small_s" $((small_kib / 1024))
printf '%-28s %.2fs  peak %d MiB  (%.1fx the 30,000-file listing)\n' "NTFS 1,000,000 files listing" \
  "$large_s" $((large_kib / 1024)) "$(echo "$large_s / $small_s" | bc -l)"
printf '%-28s %.2fs  peak %d MiB\n' "NTFS 1,000,000 files save" "$saved_s" $((saved_kib / 1024))

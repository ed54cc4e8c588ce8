#!/usr/bin/env bash
# Large and header-driven work: time and peak memory (/usr/bin/time -v) of
# `disks`, `basic` and `deep` on 2 TiB sparse images, and of `disks` on a GPT
# disk whose table holds 1,000,000 entries. Prints seconds per TiB for
# `disks` (its aim is under one); nothing here is a pass or fail.
#   bench_hostile_scale.sh CLI IMAGES [--quick]   (--quick: disks and GPT only)
set -euo pipefail
cli=$1 images=$2 quick=${3:-}
mkdir -p "$images"

measure() { # name, command...
  local name=$1; shift
  local log="$images/time.log"
  /usr/bin/time -v "$@" >/dev/null 2>"$log" || true
  local wall peak
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log")
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  printf '%-44s wall %-10s peak %7s KiB\n' "$name" "$wall" "$peak"
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(i=1;i<=n;i++) s=s*60+p[i]; print s}' "$log")
}

# An empty 2 TiB disk: the lost-partition probe runs over all of it.
empty="$images/empty-2t.img"
truncate -s 2T "$empty"
measure "disks, empty 2 TiB" "$cli" -q --image "$empty" disks
awk -v s="$seconds" 'BEGIN { printf "  disks: %.3f s per TiB\n", s / 2 }'

# A GPT disk (sfdisk) with one FAT16 partition (mkfs.fat), its table then
# grown to 1,000,000 entries (122 MiB) by gpt_big_table.py.
here=$(cd "$(dirname "$0")" && pwd)
gpt="$images/gpt-1m.img"
if [ ! -f "$gpt" ]; then
  truncate -s 1G "$gpt"
  printf 'label: gpt\nstart=262144, size=65536, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n' | sfdisk -q "$gpt"
  PATH=$PATH:/sbin:/usr/sbin mkfs.fat -F 16 --offset 262144 "$gpt" 32768 >/dev/null 2>&1
  python3 "$here/gpt_big_table.py" "$gpt" 1000000
fi
measure "disks, GPT of 1,000,000 entries" "$cli" -q --image "$gpt" disks

[ "$quick" = "--quick" ] && exit 0

# A 2 TiB FAT32 volume (mkfs.fat writes its two FATs, about 512 MiB) and a
# 2 TiB NTFS volume (mkntfs -s: sparse, only its metadata written).
fat32="$images/fat32-2t.img"
if [ ! -f "$fat32" ]; then
  truncate -s 2T "$fat32"
  PATH=$PATH:/sbin:/usr/sbin mkfs.fat -F 32 -s 64 "$fat32" >/dev/null
  MTOOLS_SKIP_CHECK=1 mmd -i "$fat32" ::/DCIM
fi
measure "basic, FAT32 2 TiB" "$cli" -q --image "$fat32" basic --drive D:
measure "deep FAT32, FAT32 2 TiB" "$cli" -q --image "$fat32" deep --disk 0 --fs FAT32

ntfs="$images/ntfs-2t.img"
if [ ! -f "$ntfs" ]; then
  truncate -s 2T "$ntfs"
  PATH=$PATH:/sbin:/usr/sbin mkntfs -q -F -f -s 512 -c 4096 "$ntfs" >/dev/null
fi
measure "basic, NTFS 2 TiB" "$cli" -q --image "$ntfs" basic --drive D:
measure "deep NTFS, NTFS 2 TiB" "$cli" -q --image "$ntfs" deep --disk 0 --fs NTFS

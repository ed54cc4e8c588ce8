#!/usr/bin/env bash
# The Deep page's range scan of a logical drive reads every sector of it in
# 512 KiB chunks and looks at two bytes of each: it should cost little more
# than reading the drive. The drive is a 2 GiB FAT32 volume whose data area
# holds random bytes (so the page cache holds real data, not holes).
set -euo pipefail
cli=$1 images=$2
here=$(cd "$(dirname "$0")" && pwd)
img="$images/range_2g.img"
if [ ! -f "$img" ]; then
  head -c $((2048 * 1024 * 1024)) /dev/urandom >"$img.tmp"
  mkfs.fat --mbr=n --invariant -F 32 -i 2B2B2B2B -n RANGE "$img.tmp" >/dev/null
  mv "$img.tmp" "$img"
fi
bash "$here/compare.sh" --name "range scan (2 GiB drive)" --image "$img" \
  --ours "'$cli' -q --image '$img' partitions --drive D:"

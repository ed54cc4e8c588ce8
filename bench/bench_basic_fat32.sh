#!/usr/bin/env bash
# Basic Search of a 2 GiB FAT32 image holding 30,000 files, against cat of
# the image; and saving everything, against copying the same files with cp.
set -euo pipefail
cli=$1 images=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=fat32_2g_image.sh
source "$here/fat32_2g_image.sh"
make_fat32_2g_image "$images"

bash "$here/compare.sh" --name "basic scan FAT32 2 GiB" --image "$img" --runs 3 \
  --ours "'$cli' -q --image '$img' basic --drive D:" --peer "fls -r '$img'"

out="$images/fat32-2g-saved"
bash "$here/compare.sh" --name "save-all FAT32 2 GiB" --image "$img" --runs 3 --before "rm -rf '$out'" \
  --ours "'$cli' -q --image '$img' basic --drive D: --save-all '$out' --on-exists overwrite" \
  --peer "cp -r '$tree' '$out'"
rm -rf "$out"

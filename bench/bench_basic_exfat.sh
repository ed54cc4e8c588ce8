#!/usr/bin/env bash
# Basic Search (with the listing of every folder) of a 2 GiB exFAT image
# holding 30,000 files, against cat of the image and against
# `fls -f exfat -r -p` on the same image.
set -euo pipefail
cli=$1 images=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=exfat_2g_image.sh
source "$here/exfat_2g_image.sh"
make_exfat_2g_image "$images"

bash "$here/compare.sh" --name "basic scan exFAT 2 GiB" --image "$img" --runs 3 \
  --ours "'$cli' -q --image '$img' basic --drive D: --list" --peer "fls -f exfat -r -p '$img'"

#!/usr/bin/env bash
# Deep Search (FAT32) of a 2 GiB FAT32 image holding 30,000 files in 300
# folders, as a whole disk, against cat of the image. The image is the one
# bench_basic_fat32.sh uses (bench/fat32_2g_image.sh), made when missing.
#
#   bench/bench_deep_fat.sh CLI IMAGESDIR
#
# The volume-assignment micro-benchmark is bench/assign_volumes_bench.cpp
# (cmake -DSTELVORAN_BENCH=ON; target assign_volumes_bench).
set -euo pipefail
cli=$1 images=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=fat32_2g_image.sh
source "$here/fat32_2g_image.sh"
make_fat32_2g_image "$images"

bash "$here/compare.sh" --name "deep scan FAT32 2 GiB" --image "$img" --runs 3 \
  --ours "'$cli' -q --image '$img' deep --disk 0 --fs FAT32"

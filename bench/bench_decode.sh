#!/usr/bin/env bash
# Decoding a volume's parameters costs next to nothing beside reading the
# image; this is the harness's own smoke benchmark, with fsstat as the peer.
set -euo pipefail
cli=$1 images=$2
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/../tests/fixtures/build_fixtures.sh" "$images/fixtures" >/dev/null
img="$images/fixtures/fat32.img"
bash "$here/compare.sh" --name "decode FAT32 (64 MiB)" --image "$img" \
  --ours "'$cli' -q --image '$img' params --drive D:" --peer "fsstat '$img'"

#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the fixtures need.
# Idempotent: packages already present are not touched, and nothing runs when
# everything is installed.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config clang libclang-rt-14-dev
  # core and front ends
  libblkid-dev qt6-base-dev qt6-image-formats-plugins
  libcli11-dev nlohmann-json3-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fixtures and reference peers
  dosfstools mtools exfatprogs exfat-fuse ntfs-3g fdisk sleuthkit testdisk fuse3 python3 xxd bc
  # carving fixtures: real pictures, documents, archives, sound and video
  imagemagick ghostscript zip ffmpeg sox
  # screenshots of the desktop program on a virtual display (scripts/screenshots)
  xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# Builds the demo's sample memory card: a bare 48 MiB FAT32 volume laid out
# like a camera card.
#
#   scripts/make_sample_card.sh OUT.img
#
#   DCIM/100CAMRA/IMG_0001.JPG .. IMG_0014.JPG   valid baseline JPEGs (a
#       blocky colour pattern, 160x120) padded with COM segments of seeded
#       random bytes to 20-200 KiB each; IMG_0004 and IMG_0009 are deleted
#   DCIM/101CAMRA/  three more photos; the whole folder is deleted
#   MISC/readme.txt  a small text file
#
# Deletions are done last so their clusters stay intact and recoverable.
# Output is reproducible (fixed seed, volume id, SOURCE_DATE_EPOCH).  Prints
# nothing but errors; overwrites OUT.img.  Needs mkfs.fat, mtools, python3.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUT.img" >&2
  exit 2
fi
OUT="$1"

export SOURCE_DATE_EPOCH=1700000000   # mkfs.fat/mtools timestamps
export TZ=UTC
export LC_ALL=C.UTF-8
export MTOOLS_SKIP_CHECK=1

# Build next to OUT.img and move into place only when complete.
TMP="$(mktemp "$(dirname "$OUT")/.sample_card.XXXXXX")"
STAGE="$(mktemp -d)"
trap 'rm -rf "$TMP" "$STAGE"' EXIT

# Empty FAT32 volume, 512-byte clusters (48 MiB is too small for FAT32 with
# larger clusters), fixed volume id and label.
rm -f "$TMP"
truncate -s 48M "$TMP"
mkfs.fat --mbr=n --invariant -F 32 -s 1 -i 5354454C -n STELVCARD "$TMP" >/dev/null

# Generate the JPEGs and drive mtools from python (standard library only).
python3 - "$TMP" "$STAGE" <<'PY'
import os
import random
import struct
import subprocess
import sys

img, stage = sys.argv[1], sys.argv[2]
BASE_TIME = 1700000000


def seg(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


class Bits:
    """MSB-first bit writer with JPEG 0xFF byte stuffing."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, length):
        for i in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0x00)
                self.acc = self.n = 0

    def flush(self):
        while self.n:
            self.put(1, 1)          # pad with 1-bits
        return bytes(self.out)


def jpeg(seed, target_size, w=160, h=120):
    """A baseline JFIF JPEG, YCbCr 4:4:4, one solid colour per 8x8 block.

    Quantisation table: all ones.  Huffman tables (valid canonical codes):
    DC: symbols 0..11 (magnitude categories), all 4-bit codes 0000..1011;
    AC: the single symbol 0x00 (end of block) with the 1-bit code 0.
    A solid 8x8 block has only a DC coefficient, 8*(v-128), so each block
    is coded as DC difference + EOB.
    """
    rng = random.Random(seed)
    c0 = [rng.randint(0, 255) for _ in range(3)]
    c1 = [rng.randint(0, 255) for _ in range(3)]
    mx, my = w // 8, h // 8
    bits = Bits()
    pred = [0, 0, 0]
    for by in range(my):
        for bx in range(mx):
            t = (bx + by) / (mx + my - 2)
            r, g, b = (int(c0[i] + (c1[i] - c0[i]) * t) for i in range(3))
            if (bx // 4 + by // 4) % 2:           # checker pattern
                r, g, b = 255 - r, 255 - g, 255 - b
            ycc = (0.299 * r + 0.587 * g + 0.114 * b,
                   128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
                   128 + 0.5 * r - 0.418688 * g - 0.081312 * b)
            for ci in range(3):
                v = max(0, min(255, int(round(ycc[ci]))))
                dc = 8 * (v - 128)
                diff = dc - pred[ci]
                pred[ci] = dc
                cat = abs(diff).bit_length()
                bits.put(cat, 4)
                if cat:
                    bits.put(diff if diff > 0 else diff + (1 << cat) - 1, cat)
                bits.put(0, 1)                    # EOB
    scan = bits.flush()

    app0 = seg(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    dqt = seg(0xDB, b"\x00" + b"\x01" * 64)
    sof = seg(0xC0, struct.pack(">BHHB", 8, h, w, 3)
              + b"\x01\x11\x00\x02\x11\x00\x03\x11\x00")
    dht_dc = seg(0xC4, b"\x00" + bytes([0, 0, 0, 12] + [0] * 12) + bytes(range(12)))
    dht_ac = seg(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\x00")
    sos = seg(0xDA, b"\x03\x01\x00\x02\x00\x03\x00\x00\x3f\x00")
    head = b"\xff\xd8" + app0
    tail = dqt + sof + dht_dc + dht_ac + sos + scan + b"\xff\xd9"
    # Pad with COM segments (seeded random bytes, at most 65533 each) until
    # the file reaches its target size.
    coms = b""
    room = target_size - len(head) - len(tail)
    while room > 4:
        n = min(room - 4, 65533)
        coms += seg(0xFE, rng.randbytes(n))
        room -= n + 4
    return head + coms + tail


def run(*cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode:
        sys.stderr.write(r.stdout.decode("utf-8", "replace"))
        sys.exit(f"make_sample_card: failed: {' '.join(cmd)}")


step = 0


def put(path, data):
    """Copy data to ::/path, with a seeded modification time (-m)."""
    global step
    step += 1
    src = os.path.join(stage, "payload")
    with open(src, "wb") as f:
        f.write(data)
    t = BASE_TIME - 86400 * 10 + step * 97
    os.utime(src, (t, t))
    run("mcopy", "-m", "-o", "-i", img, src, "::/" + path)


sizes = random.Random("sample-card:sizes")
run("mmd", "-i", img, "::/DCIM")
run("mmd", "-i", img, "::/DCIM/100CAMRA")
for i in range(1, 15):
    put(f"DCIM/100CAMRA/IMG_{i:04d}.JPG",
        jpeg(f"sample-card:IMG_{i:04d}", sizes.randint(20 * 1024, 200 * 1024)))
run("mmd", "-i", img, "::/DCIM/101CAMRA")
for i in range(101, 104):
    put(f"DCIM/101CAMRA/IMG_{i:04d}.JPG",
        jpeg(f"sample-card:IMG_{i:04d}", sizes.randint(20 * 1024, 200 * 1024)))
run("mmd", "-i", img, "::/MISC")
put("MISC/readme.txt",
    b"Stelvoran sample card\r\n"
    b"Photos live in DCIM/100CAMRA. Some were deleted: try to recover them.\r\n")
# Deletions last: nothing is written afterwards, so the freed clusters keep
# their data.
run("mdel", "-i", img, "::/DCIM/100CAMRA/IMG_0004.JPG")
run("mdel", "-i", img, "::/DCIM/100CAMRA/IMG_0009.JPG")
run("mdeltree", "-i", img, "::/DCIM/101CAMRA")
PY

mv -f "$TMP" "$OUT"

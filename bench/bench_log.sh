#!/usr/bin/env bash
# Recovery log of 300,000 folders: loading it, and loading it and writing it
# again, with the time and the peak memory of each (/usr/bin/time -v). The
# big log is made from the head of a real Basic log of a small FAT32 image,
# so that it passes the medium check; the rewritten log must equal it.
set -euo pipefail
cli=$1 images=$2
img="$images/log-fat32.img"
small="$images/log-small.qtf"
big="$images/log-300k.qtf"
again="$images/log-300k-again.qtf"

if [ ! -f "$img" ]; then
  mkfs.fat -F 32 -C "$img" $((64 * 1024)) >/dev/null
fi
"$cli" -q --image "$img" basic --drive D: --log-save "$small" >/dev/null 2>&1 || true

# Rows 1 to 18 of the small log (a Basic FAT log: no volume rows), then a
# tree of 1,000 folders with 299 subfolders each, then the closing line.
python3 - "$small" "$big" <<'PY'
import struct, sys
src, dst = sys.argv[1], sys.argv[2]
data = open(src, "rb").read()
pos = 0
def text():
    global pos
    assert data[pos:pos + 3] == b"\xff\xfe\xff"
    n = data[pos + 3]; pos += 4
    if n == 0xFF:
        n = struct.unpack_from("<H", data, pos)[0]; pos += 2
        if n == 0xFFFF:
            n = struct.unpack_from("<I", data, pos)[0]; pos += 4
    pos += 2 * n
def skip(count):
    global pos
    pos += count
text(); text(); text(); skip(4)          # kind, magic, model, mode
tag_start = pos; text()
tag = data[tag_start + 4:pos].decode("utf-16-le")
if tag == "PHY":
    text(); skip(2)
else:
    text(); skip(8)
skip(2 + 4); text(); text(); skip(32)    # drive index, partition, fs, mode name, 4 sectors
skip(60 * 2); text()                     # both parameter blocks, scan fs
head = data[:pos]
def T(s):
    u = s.encode("utf-16-le"); n = len(u) // 2
    return b"\xff\xfe\xff" + (bytes([n]) if n < 255 else b"\xff" + struct.pack("<H", n)) + u
def L(s):
    return (s + "\r\n").encode("utf-16-le")
out = [head, struct.pack("<Q", 300000), L("Root"), T("Root_Item") + struct.pack("<IIQQI", 0, 0, 0, 0, 0)]
self = 3
for top in range(1000):
    parent = self
    out.append(L("\tFolder%04d" % top) + T("Folder%04d" % top) + struct.pack("<IIQQI", self, 0, 0x5A21, 0x6000, 0))
    self += 1
    for sub in range(299):
        name = "Sub%04d_%03d" % (top, sub)
        out.append(L("\t\t" + name) + T(name) + struct.pack("<IIQQI", self, parent, 0x5A21, 0x6000, sub % 2))
        self += 1
out.append(L('VantrelixWIN7SR2013/:*?"<>|'))
open(dst, "wb").write(b"".join(out))
PY

measure() {
  local name=$1; shift
  local report="$images/log-time.txt"
  /usr/bin/time -v -o "$report" "$@" >/dev/null 2>&1
  local elapsed cpu rss
  elapsed=$(grep "Elapsed (wall clock)" "$report" | awk '{print $NF}')
  # CPU time as well: on a busy machine the wall clock says little.
  cpu=$(awk -F': ' '/User time|System time/ { sum += $2 } END { printf "%.2f", sum }' "$report")
  rss=$(grep "Maximum resident set size" "$report" | awk '{print $NF}')
  printf '%-24s wall %8s  cpu %6s s  peak %4d MB\n' "$name" "$elapsed" "$cpu" $((rss / 1024))
  rm -f "$report"
}

echo "recovery log of 300,000 folders ($(du -h "$big" | cut -f1))"
measure "load" "$cli" -q --image "$img" log "$big"
measure "load and write again" "$cli" -q --image "$img" log "$big" --log-save "$again"
cmp "$big" "$again" && echo "rewritten log is identical"
rm -f "$again"

# Makes the 2 GiB FAT32 benchmark image once: 30,000 files in 300 folders,
# copied in with mtools; the files stay beside it as the copy baseline.
# Sourced, not run (bench/run.sh runs only bench_*.sh). Sets `img` and
# `tree` below IMAGESDIR.
#
#   make_fat32_2g_image IMAGESDIR
make_fat32_2g_image() {
  img="$1/fat32-2g.img"
  tree="$1/fat32-2g-files"
  [ -f "$img.done" ] && return 0
  rm -rf "$tree" "$img"
  mkdir -p "$tree"
  # 30,000 files of 1 to 120 KiB in 300 folders of 3 levels, from a fixed seed.
  python3 - "$tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(2026)
pool = rng.randbytes(1 << 20)
for i in range(30000):
    folder = os.path.join(root, "D%02d" % (i % 30), "S%02d" % ((i // 30) % 10))
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(1024, 120 * 1024)
    start = rng.randint(0, len(pool) - size)
    with open(os.path.join(folder, "F%05d.BIN" % i), "wb") as f:
        f.write(pool[start:start + size])
PY
  mkfs.fat -F 32 -C "$img" $((2 * 1024 * 1024)) >/dev/null
  MTOOLS_SKIP_CHECK=1 mcopy -s -i "$img" "$tree"/* ::/
  touch "$img.done"
}

# The benchmark file set: 30,000 files of 1 to 120 KiB in 300 folders of
# 2 levels, from a fixed seed, so every benchmark image holds the same files.
# Sourced, not run.
#
#   make_bench_file_tree DIR
make_bench_file_tree() {
  mkdir -p "$1"
  python3 - "$1" <<'PY'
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
}

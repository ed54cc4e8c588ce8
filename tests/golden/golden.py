#!/usr/bin/env python3
"""Runs the command line over the fixture images and compares its output with
the recorded outputs in tests/golden/expected.

    golden.py CLI FIXTURE_DIR            compare; exit 1 on any difference
    golden.py CLI FIXTURE_DIR --write    record the outputs as the expectation
    golden.py ... --only NAME[,NAME]     run only those cases

Each line of commands.txt is one case: NAME FIXTURE ARGS... . The image is
attached with --image, --json and -q are added, and {out} in ARGS becomes a
fresh folder. A case's record holds the exit status, stdout and stderr, and
for every file written below {out} its SHA-256, size and path, so saving and
carving are compared by the bytes they write.
"""

import hashlib
import json
import os
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Images holding NTFS volumes: mkntfs gives each a random serial and times
# from the clock, ntfs-3g stamps the files it writes with the clock, and the
# order in which a file's names are stored (the hard links of ntfs_attrlist)
# is not the same from one build to the next. On these images the "date" and
# "time" of every listed file are blanked, each folder's files are compared
# in a fixed order, and the saved NTFS system files ($Boot holds the serial,
# $MFT and $MFTMirr the times) are compared by size only. The FAT and exFAT
# images are made from SOURCE_DATE_EPOCH, fixed volume ids and fixed file
# times, and are compared as they are.
CLOCK_FIXTURES = ("ntfs", "ntfs_attrlist", "ntfs_fragmented", "ntfs_sector1k", "ntfs_sector2k", "ntfs_sector4k", "disk4k_mbr", "disk4k_gpt", "ntfs_mixed", "state_ntfs", "deep_ntfs", "disk_mbr",
                  "part_ext", "part_ext_link", "part_gpt", "part_mbr4", "part_mbr4_lost")

# The carving images' sound files are made by sox, whose noise and dither
# are random, so their bytes differ from one fixture build to the next while
# their length does not. Carved WAV files are
# compared by size only.
RANDOM_CONTENT_SUFFIXES = (".WAV",)


def load_cases(only):
    cases = []
    with open(os.path.join(HERE, "commands.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            words = shlex.split(line)
            name, fixture, args = words[0], words[1], words[2:]
            if only and name not in only:
                continue
            cases.append((name, fixture, args))
    return cases


def saved_tree(root, clock):
    rows = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            digest = hashlib.sha256()
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    digest.update(block)
            rel = os.path.relpath(path, root)
            if clock and name.startswith("$"):
                hexdigest = "(system file)"
            elif name.upper().endswith(RANDOM_CONTENT_SUFFIXES):
                hexdigest = "(dithered sound)"
            else:
                hexdigest = digest.hexdigest()
            rows.append(f"{hexdigest} {os.path.getsize(path)} {rel}")
        for name in dirs:
            path = os.path.join(folder, name)
            if not os.listdir(path):
                rows.append(f"(empty folder) {os.path.relpath(path, root)}")
    return rows


def run_case(cli, fixture_dir, fixture, args):
    image = os.path.join(fixture_dir, fixture + ".img")
    with tempfile.TemporaryDirectory(prefix="stelvoran-golden-") as tmp:
        out = os.path.join(tmp, "out")
        argv = [cli, "--image", image, "--json", "-q"] + [a.replace("{out}", out) for a in args]
        # Fixed zone and locale: FAT times are wall-clock times read as local time.
        env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")
        proc = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, env=env, cwd=tmp)
        stdout = proc.stdout.decode("utf-8", "backslashreplace")
        stderr = proc.stderr.decode("utf-8", "backslashreplace")
        tree = saved_tree(out, fixture in CLOCK_FIXTURES) if os.path.isdir(out) else []
    if fixture in CLOCK_FIXTURES:
        stdout = normalize_clock_fields(stdout)
    text = stdout.replace(tmp, "{tmp}").replace(fixture_dir, "{fixtures}")
    err = stderr.replace(tmp, "{tmp}").replace(fixture_dir, "{fixtures}")
    lines = [f"$ {' '.join(args)}", f"exit {proc.returncode}", "-- stdout", text.rstrip("\n"),
             "-- stderr", err.rstrip("\n"), "-- files"] + tree
    return "\n".join(lines) + "\n"


def normalize_clock_fields(stdout):
    try:
        document = json.loads(stdout)
    except ValueError:
        return stdout

    def walk(node):
        if isinstance(node, dict):
            for key in ("date", "time"):
                if key in node:
                    node[key] = "-"
            for value in node.values():
                walk(value)
            files = node.get("files")
            if isinstance(files, list) and all(isinstance(f, dict) and "name" in f for f in files):
                files.sort(key=lambda f: json.dumps(f, sort_keys=True))
        elif isinstance(node, list):
            for value in node:
                walk(value)

    walk(document)
    return json.dumps(document, indent=2, ensure_ascii=False) + "\n"


def main():
    argv = sys.argv[1:]
    write = "--write" in argv
    only = set()
    if "--only" in argv:
        i = argv.index("--only")
        only = set(argv[i + 1].split(","))
        del argv[i:i + 2]
    argv = [a for a in argv if a != "--write"]
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    cli, fixture_dir = os.path.abspath(argv[0]), os.path.abspath(argv[1])
    expected_dir = os.path.join(HERE, "expected")
    os.makedirs(expected_dir, exist_ok=True)

    failed = []
    cases = load_cases(only)
    for name, fixture, args in cases:
        record = run_case(cli, fixture_dir, fixture, args)
        path = os.path.join(expected_dir, name + ".txt")
        if write:
            with open(path, "w", encoding="utf-8") as f:
                f.write(record)
            continue
        try:
            with open(path, encoding="utf-8") as f:
                expected = f.read()
        except FileNotFoundError:
            expected = ""
        if record != expected:
            failed.append(name)
            got, want = record.splitlines(), expected.splitlines()
            n = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), min(len(got), len(want)))
            print(f"{name} ({fixture} {' '.join(args)}): differs at line {n + 1}", file=sys.stderr)
            print(f"  expected: {want[n] if n < len(want) else '(end)'}", file=sys.stderr)
            print(f"  got:      {got[n] if n < len(got) else '(end)'}", file=sys.stderr)
    if write:
        print(f"wrote {len(cases)} records to {expected_dir}")
        return 0
    print(f"{len(cases) - len(failed)} of {len(cases)} cases match", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

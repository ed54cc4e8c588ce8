#!/usr/bin/env python3
"""Prints the include graph between the folders of src/ and fails when a
folder includes one at its own level or above, which is how a cycle would
start. The order is the one src/CMakeLists.txt links the layers in.

usage: scripts/layer_check.py [SRC_DIR] [--graph]
"""
import os
import re
import sys
from collections import defaultdict

# Lower number, lower layer. A folder may include only folders with a lower
# number (and itself). The front ends sit side by side at the top.
LAYERS = {
    'platform': 0,
    'io': 1,
    'formats': 2,
    'devices': 3,
    'results': 4,
    'drives': 5,
    'recovery': 6,
    'app': 7,
    'thumbs': 7,
    'cli': 8,
    'ui': 8,
}

INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    src = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src')
    edges = defaultdict(int)
    faults = []
    unknown = set()
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.relpath(os.path.join(root, name), src)
            here = path.split(os.sep)[0]
            with open(os.path.join(root, name), errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or '/' not in m.group(1):
                        continue
                    there = m.group(1).split('/')[0]
                    if here not in LAYERS or there not in LAYERS:
                        unknown.add(here if here not in LAYERS else there)
                        continue
                    if here == there:
                        continue
                    edges[(here, there)] += 1
                    if LAYERS[there] >= LAYERS[here]:
                        faults.append(f'{path}:{number}: {here} includes {m.group(1)} ({there} is not below {here})')
    if '--graph' in sys.argv:
        for (a, b), n in sorted(edges.items(), key=lambda e: (-LAYERS[e[0][0]], -LAYERS[e[0][1]])):
            print(f'{a:>9} -> {b:<9} {n:4d} includes')
    for folder in sorted(unknown):
        faults.append(f'folder "{folder}" has no layer in scripts/layer_check.py')
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} includes break the layer order')
        return 1
    print('layers: every include goes downwards')
    return 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Turns a GPT disk made by sfdisk (one partition) into one whose entry array
holds COUNT entries: the header at sector 1 is rewritten to say so, the array
from sector 2 keeps the partition as its first entry, and the first usable
sector moves past the array; both CRCs are recomputed. (sfdisk itself takes
minutes to write a table this long.)

    gpt_big_table.py IMAGE COUNT
"""
import struct
import sys
import zlib


def main(path, count):
    with open(path, 'r+b') as disk:
        disk.seek(512)
        header = bytearray(disk.read(92))
        entry_size = struct.unpack_from('<I', header, 84)[0]
        disk.seek(2 * 512)
        first = disk.read(entry_size)
        array = bytearray(count * entry_size)
        array[:entry_size] = first
        sectors = (len(array) + 511) // 512
        struct.pack_into('<Q', header, 40, 2 + sectors)     # first usable sector
        struct.pack_into('<Q', header, 72, 2)               # array at sector 2
        struct.pack_into('<I', header, 80, count)
        struct.pack_into('<I', header, 88, zlib.crc32(array) & 0xFFFFFFFF)
        struct.pack_into('<I', header, 16, 0)
        struct.pack_into('<I', header, 16, zlib.crc32(header) & 0xFFFFFFFF)
        disk.seek(2 * 512)
        disk.write(array)
        disk.seek(512)
        disk.write(header)


if __name__ == '__main__':
    main(sys.argv[1], int(sys.argv[2]))

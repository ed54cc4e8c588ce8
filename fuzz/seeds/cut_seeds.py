#!/usr/bin/env python3
"""Cuts the seed inputs of the FAT, exFAT and GPT fuzz targets out of the
real fixture images (made by mkfs.fat, mtools, mkfs.exfat and sfdisk in
tests/fixtures/build_fixtures.sh), a few KiB each, laid out the way each
target reads its input.

    python3 fuzz/seeds/cut_seeds.py build/fixtures
"""
import os
import struct
import sys

S = 512


def sectors(image, first, count):
    with open(image, 'rb') as f:
        f.seek(first * S)
        data = f.read(count * S)
    return data + bytes(count * S - len(data))


def write(target, name, data):
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def fat_layout(image):
    boot = sectors(image, 0, 1)
    spc = boot[13]
    reserved, fats, root_entries = struct.unpack_from('<HBH', boot, 14)
    spf = struct.unpack_from('<H', boot, 22)[0] or struct.unpack_from('<I', boot, 36)[0]
    root = reserved + fats * spf
    data = root + root_entries * 32 // S
    return boot, spc, reserved, spf, root, data


def first_file_cluster(root_bytes):
    for offset in range(0, len(root_bytes), 32):
        entry = root_bytes[offset:offset + 32]
        if entry[0] in (0, 0xE5) or entry[11] == 0x0F or entry[11] & 0x18:
            continue
        cluster = struct.unpack_from('<H', entry, 26)[0]
        if cluster >= 2:
            return cluster
    return 2


def main(fixtures):
    fat16 = os.path.join(fixtures, 'fat16.img')
    fat12 = os.path.join(fixtures, 'fat12.img')
    boot, spc, reserved, spf, root, data = fat_layout(fat16)

    # fat_entries: the root directory's sectors.
    write('fat_entries', 'fat16_root', sectors(fat16, root, 16))

    # fat_chain: FAT16, first FAT at device sector 1, 16 FAT sectors, the
    # first file of the root; the device is one sector, then the FAT.
    cluster = first_file_cluster(sectors(fat16, root, 32))
    header = bytes([0, 1]) + struct.pack('<II', 16, cluster)
    write('fat_chain', 'fat16_first_file', header + bytes(S) + sectors(fat16, reserved, 16))

    # fat_listing: its fixed layout (FATs at 1 and 3, root at 5, cluster n
    # at 7 + n × spc) filled from the same places of the real volume: image
    # sector k from 7 on holds volume sector k - 7 + (data - 2 × spc).
    image = sectors(fat16, 0, 1) + sectors(fat16, reserved, 2) + sectors(fat16, reserved + spf, 2)
    image += sectors(fat16, root, 2)
    image += sectors(fat16, data - 2 * spc, 12 * spc)
    write('fat_listing', 'fat16_spc%d' % spc, bytes([spc.bit_length() - 1]) + image)

    # fat_basic_scan and exfat_basic_scan: the first sectors of a real
    # volume (boot sector, FATs, root and the first clusters of FAT12).
    write('fat_basic_scan', 'fat12_head', bytes([0]) + sectors(fat12, 0, 64))
    write('fat_basic_scan', 'fat16_head', bytes([0]) + sectors(fat16, 0, 64))
    write('exfat_basic_scan', 'exfat_head', sectors(os.path.join(fixtures, 'exfat.img'), 0, 24))

    # fat_bpb: the boot sectors of every FAT type and sector size.
    for name in ('fat12', 'fat16', 'fat32', 'fat_sector2k', 'fat_sector4k'):
        write('fat_bpb', name, sectors(os.path.join(fixtures, name + '.img'), 0, 1))

    # gpt_header: the protective MBR, the header and the entry array.
    write('gpt_header', 'sfdisk_gpt', sectors(os.path.join(fixtures, 'part_gpt.img'), 0, 34))


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'build/fixtures')

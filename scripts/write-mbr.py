#!/usr/bin/env python3
"""Writes an MBR with one bootable FAT32 (LBA, type 0x0c) partition into the
first sector of a disk image.

usage: write-mbr.py IMAGE FIRST_SECTOR SECTORS
"""
import struct
import sys


def chs(lba):
    """CHS triple for 255 heads and 63 sectors per track, capped at 1023/254/63."""
    cyl, rest = divmod(lba, 255 * 63)
    if cyl > 1023:
        return bytes((254, 0xFF, 0xFF))
    head, sector = divmod(rest, 63)
    return bytes((head, ((cyl >> 2) & 0xC0) | (sector + 1), cyl & 0xFF))


def main():
    image, first, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    entry = bytes((0x80,)) + chs(first) + bytes((0x0C,)) + chs(first + count - 1) + \
        struct.pack("<II", first, count)
    with open(image, "r+b") as f:
        mbr = bytearray(f.read(512))
        mbr[0x1BE:0x1FE] = entry + bytes(48)
        mbr[0x1FE:0x200] = b"\x55\xaa"
        f.seek(0)
        f.write(mbr)


main()

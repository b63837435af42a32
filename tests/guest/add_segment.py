#!/usr/bin/env python3
"""Writes a copy of an ELF64 file with one more load segment: SIZE bytes of
zero-filled memory (no file bytes) at ADDRESS, for boots that must collide
with memory the firmware or the loader's stack still uses. The program
header table moves to the end of the copy, with room for the new entry.

usage: add_segment.py IN OUT ADDRESS SIZE   (numbers in any Python base)
"""
import struct
import sys

from elf64 import PHNUM_AT, PHOFF_AT, PROGRAM_HEADER, PT_LOAD, program_table, require_elf64

PF_RW = 6


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip())
    src, dst = sys.argv[1], sys.argv[2]
    address, size = int(sys.argv[3], 0), int(sys.argv[4], 0)
    data = bytearray(open(src, "rb").read())
    require_elf64(data, "add_segment", src)
    phoff, phentsize, phnum = program_table(data)
    table = bytes(data[phoff:phoff + phentsize * phnum])
    entry = struct.pack(PROGRAM_HEADER, PT_LOAD, PF_RW, 0, address, address, 0, size, 0x1000)
    entry += bytes(phentsize - len(entry))
    while len(data) % 8:
        data.append(0)
    struct.pack_into("<Q", data, PHOFF_AT, len(data))
    struct.pack_into("<H", data, PHNUM_AT, phnum + 1)
    data += table + entry
    open(dst, "wb").write(data)


if __name__ == "__main__":
    main()

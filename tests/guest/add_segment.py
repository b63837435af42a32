#!/usr/bin/env python3
"""Writes a copy of an ELF64 file with one more load segment: SIZE bytes of
zero-filled memory (no file bytes) at ADDRESS, for boots that must collide
with memory the firmware or the loader's stack still uses. The program
header table moves to the end of the copy, with room for the new entry.

usage: add_segment.py IN OUT ADDRESS SIZE   (numbers in any Python base)
"""
import struct
import sys

PT_LOAD, PF_RW = 1, 6


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip())
    src, dst = sys.argv[1], sys.argv[2]
    address, size = int(sys.argv[3], 0), int(sys.argv[4], 0)
    data = bytearray(open(src, "rb").read())
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        sys.exit(f"add_segment: {src}: not a 64-bit little-endian ELF file")
    phoff, = struct.unpack_from("<Q", data, 32)
    phentsize, phnum = struct.unpack_from("<HH", data, 54)
    table = bytes(data[phoff:phoff + phentsize * phnum])
    entry = struct.pack("<IIQQQQQQ", PT_LOAD, PF_RW, 0, address, address, 0, size, 0x1000)
    entry += bytes(phentsize - len(entry))
    while len(data) % 8:
        data.append(0)
    struct.pack_into("<Q", data, 32, len(data))
    struct.pack_into("<H", data, 56, phnum + 1)
    data += table + entry
    open(dst, "wb").write(data)


if __name__ == "__main__":
    main()

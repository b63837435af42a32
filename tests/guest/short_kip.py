#!/usr/bin/env python3
"""Writes a copy of the test kernel whose kernel info page segment is only
the page's fixed part (760 bytes) and is directly followed by the kernel
options segment, the options record copied there, and the page's memory
descriptors set to begin right at the end of that fixed part: descriptors
written for the page would land on the options record.

usage: short_kip.py IN OUT
"""
import struct
import sys

PT_LOAD, PT_KIP, PT_KERNEL_OPTIONS = 1, 0x10, 0x11
FIXED_SIZE, DESCRIPTOR_OFFSET_FIELD, OPTIONS_SIZE = 760, 172, 192


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    data = bytearray(open(sys.argv[1], "rb").read())
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        sys.exit(f"short_kip: {sys.argv[1]}: not a 64-bit little-endian ELF file")
    phoff, = struct.unpack_from("<Q", data, 32)
    phentsize, phnum = struct.unpack_from("<HH", data, 54)
    headers = {}
    loads = []
    for i in range(phnum):
        at = phoff + i * phentsize
        p_type, _, offset, _, paddr, filesz, _, _ = struct.unpack_from("<IIQQQQQQ", data, at)
        if p_type == PT_LOAD:
            loads.append((paddr, offset, filesz))
        headers.setdefault(p_type, at)
    if PT_KIP not in headers or PT_KERNEL_OPTIONS not in headers:
        sys.exit("short_kip: the kernel has no Kip or no Kernel_options header")

    def file_offset(paddr, size):
        for start, offset, filesz in loads:
            if start <= paddr and paddr + size <= start + filesz:
                return offset + paddr - start
        sys.exit(f"short_kip: {paddr:#x} is not in the file")

    kip = struct.unpack_from("<Q", data, headers[PT_KIP] + 24)[0]
    options = struct.unpack_from("<Q", data, headers[PT_KERNEL_OPTIONS] + 24)[0]
    record = data[file_offset(options, OPTIONS_SIZE):][:OPTIONS_SIZE]
    moved = kip + FIXED_SIZE
    at = file_offset(moved, OPTIONS_SIZE)
    data[at:at + OPTIONS_SIZE] = record
    struct.pack_into("<QQ", data, headers[PT_KIP] + 32, FIXED_SIZE, FIXED_SIZE)
    struct.pack_into("<QQ", data, headers[PT_KERNEL_OPTIONS] + 16, moved, moved)
    struct.pack_into("<QQ", data, headers[PT_KERNEL_OPTIONS] + 32, OPTIONS_SIZE, OPTIONS_SIZE)
    struct.pack_into("<I", data, file_offset(kip, FIXED_SIZE) + DESCRIPTOR_OFFSET_FIELD, FIXED_SIZE)
    open(sys.argv[2], "wb").write(data)


if __name__ == "__main__":
    main()

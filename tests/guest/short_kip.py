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

from elf64 import PT_KERNEL_OPTIONS, PT_KIP, PT_LOAD, program_headers, require_elf64

FIXED_SIZE, DESCRIPTOR_OFFSET_FIELD, OPTIONS_SIZE = 760, 172, 192


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    data = bytearray(open(sys.argv[1], "rb").read())
    require_elf64(data, "short_kip", sys.argv[1])
    headers = {}
    loads = []
    for h in program_headers(data):
        if h["type"] == PT_LOAD:
            loads.append((h["paddr"], h["offset"], h["filesz"]))
        headers.setdefault(h["type"], h["at"])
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

#!/usr/bin/env python3
"""Writes a copy of a boot image whose image info block gives another loader
end (the field as the image tool writes it: from the link base), for boots
that must refuse an info block claiming the loader is smaller than it is.

usage: set-loader-end.py IMAGE LOADER_END OUTPUT   (the number in any Python base)
"""
import struct
import sys

MAGIC = b"<< Vesk Bootstrap Image Info >>\0"
LOADER_END = 56

image, loader_end, output = sys.argv[1], int(sys.argv[2], 0), sys.argv[3]
with open(image, "rb") as f:
    data = bytearray(f.read())
at = data.find(MAGIC)
if at < 0 or data.find(MAGIC, at + 1) >= 0:
    sys.exit(f"set-loader-end: {image} holds no single image info block")
struct.pack_into("<Q", data, at + LOADER_END, loader_end)
with open(output, "wb") as f:
    f.write(data)

#!/usr/bin/env python3
"""Writes a U-Boot environment file (uboot.env) from a key=value text file.

usage: make-uboot-env.py TEXT OUT [--size BYTES]

The file is what U-Boot's "saveenv" writes for a non-redundant environment:
a CRC-32 (little-endian) over the data, then the data: "key=value" strings,
each NUL-terminated, a final NUL, zero-padded to the environment size
(0x4000 for the rpi_3 build).
"""
import argparse
import struct
import sys
import zlib


def read_pairs(path):
    pairs = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            key, sep, value = line.partition("=")
            if not sep or not key:
                sys.exit(f"{path}:{number}: not key=value: {line!r}")
            pairs.append((key, value))
    return pairs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("text")
    ap.add_argument("out")
    ap.add_argument("--size", type=lambda s: int(s, 0), default=0x4000)
    args = ap.parse_args()

    data = b"".join(f"{k}={v}".encode() + b"\0" for k, v in read_pairs(args.text)) + b"\0"
    room = args.size - 4
    if len(data) > room:
        sys.exit(f"make-uboot-env: {len(data)} bytes do not fit into {room}")
    data += bytes(room - len(data))
    with open(args.out, "wb") as f:
        f.write(struct.pack("<I", zlib.crc32(data)) + data)


main()

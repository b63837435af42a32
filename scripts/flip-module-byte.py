#!/usr/bin/env python3
"""Writes a copy of a boot image in which one byte of a module is flipped:
the middle byte of the one place where the module's contents stand.

usage: flip-module-byte.py IMAGE MODULE_FILE OUTPUT
"""
import sys

image, module, output = sys.argv[1:]
with open(image, "rb") as f:
    data = bytearray(f.read())
with open(module, "rb") as f:
    payload = f.read()
at = data.find(payload)
if at < 0 or data.find(payload, at + 1) >= 0:
    sys.exit(f"flip-module-byte: {module} is not in {image} exactly once")
data[at + len(payload) // 2] ^= 0x01
with open(output, "wb") as f:
    f.write(data)

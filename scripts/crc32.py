#!/usr/bin/env python3
"""Prints the CRC-32 of a file as eight hex digits (what the test kernel
checks a module's bytes against: "crc32=XXXXXXXX").

usage: crc32.py FILE
"""
import sys
import zlib

with open(sys.argv[1], "rb") as f:
    print("%08x" % zlib.crc32(f.read()))

#!/usr/bin/env python3
"""Writes SIZE pseudo-random bytes from SEED into FILE, unless FILE already
has that size (large benchmark payloads are made once).

usage: random-file.py FILE SIZE SEED
"""
import os
import random
import sys

path, size, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
if not (os.path.exists(path) and os.path.getsize(path) == size):
    with open(path, "wb") as f:
        f.write(random.Random(seed).randbytes(size))

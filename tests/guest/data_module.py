#!/usr/bin/env python3
"""Writes the guests' data module (kind "other"): 150001 bytes of fixed
pseudo-random contents, the same on every run.

usage: data_module.py OUT
"""
import random
import sys

rng = random.Random(0x5eed)
with open(sys.argv[1], "wb") as f:
    f.write(bytes(rng.getrandbits(8) for _ in range(150001)))

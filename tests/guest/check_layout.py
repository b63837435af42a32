#!/usr/bin/env python3
"""Build check of a guest program's ELF layout: what the loader relies on.

usage: check_layout.py test_kernel|zorbin|roottask FILE
Exits non-zero with a message when the layout is wrong.
"""
import struct
import sys

from elf64 import (EM_AARCH64, ET_EXEC, PT_DYNAMIC, PT_INTERP, PT_KERNEL_OPTIONS, PT_KIP, PT_LOAD,
                   entry, file_type, program_headers, require_elf64)

KIP_MAGIC = b"Q9\xe6K"
OPTIONS_MAGIC = b"CK9Q"


def fail(msg):
    sys.exit(f"check_layout: {sys.argv[2]}: {msg}")


def segments(data):
    require_elf64(data, "check_layout", sys.argv[2])
    e_type, e_machine = file_type(data)
    if e_machine != EM_AARCH64:
        fail("not AArch64")
    return e_type, entry(data), program_headers(data)


def dynamic_relocations(data):
    """Number of entries in the SHT_RELA/SHT_REL sections."""
    e_shoff, = struct.unpack_from("<Q", data, 40)
    e_shentsize, e_shnum = struct.unpack_from("<HH", data, 58)
    count = 0
    for i in range(e_shnum):
        sh = struct.unpack_from("<IIQQQQIIQQ", data, e_shoff + i * e_shentsize)
        sh_type, sh_size, sh_entsize = sh[1], sh[5], sh[9]
        if sh_type in (4, 9) and sh_entsize:
            count += sh_size // sh_entsize
    return count


def one(segs, kind, name):
    found = [s for s in segs if s["type"] == kind]
    if len(found) != 1:
        fail(f"expected one {name} program header, found {len(found)}")
    return found[0]


def inside_load(segs, s, name):
    for load in segs:
        if load["type"] == PT_LOAD and load["paddr"] <= s["paddr"] and \
                s["paddr"] + s["memsz"] <= load["paddr"] + load["filesz"]:
            return
    fail(f"the {name} segment is not covered by the file part of a PT_LOAD segment")


def main():
    role, path = sys.argv[1], sys.argv[2]
    data = open(path, "rb").read()
    e_type, entry, segs = segments(data)
    loads = [s for s in segs if s["type"] == PT_LOAD]
    if not loads:
        fail("no PT_LOAD segment")
    if any(s["type"] == PT_INTERP for s in segs):
        fail("has an interpreter")
    for s in loads:
        if (s["paddr"] + s["memsz"]) % 4096 or s["paddr"] % 4096:
            fail(f"PT_LOAD at {s['paddr']:#x} does not span whole pages")
    has_dynamic = any(s["type"] == PT_DYNAMIC for s in segs)
    if role == "test_kernel":
        kip = one(segs, PT_KIP, "Kip (0x10)")
        opts = one(segs, PT_KERNEL_OPTIONS, "Kernel_options (0x11)")
        if kip["memsz"] != 4096 or opts["memsz"] != 192:
            fail(f"Kip size {kip['memsz']:#x}, Kernel_options size {opts['memsz']:#x}")
        inside_load(segs, kip, "Kip")
        inside_load(segs, opts, "Kernel_options")
        if data[kip["offset"]:kip["offset"] + 4] != KIP_MAGIC:
            fail("no kernel info page magic at the Kip segment")
        if data[opts["offset"]:opts["offset"] + 4] != OPTIONS_MAGIC:
            fail("no options magic at the Kernel_options segment")
    if role in ("test_kernel", "zorbin"):
        if e_type != ET_EXEC or has_dynamic:
            fail("must be a fixed-address executable without a Dynamic header")
    if role == "roottask":
        if not has_dynamic:
            fail("has no Dynamic header: the loader would not shift it")
        if min(s["paddr"] for s in loads) != 0:
            fail("must be linked at 0")
        n = dynamic_relocations(data)
        if n:
            fail(f"has {n} relocation entries; the loader applies none")


main()

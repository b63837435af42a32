#!/usr/bin/env python3
"""A stand-in for the loader's hand-off, to test the test kernel itself.

It computes what the loader leaves in memory on the emulated Raspberry Pi 3
for a module list (the bootimage tool's list syntax, as
scripts/guest-modules.sh writes it) and the default loader command line:
the regions, the memory descriptors, the module information block, the
modules in one run from 0x01100000, the root pager where it is linked, the
root task shifted to the lowest free page, and the filled kernel info page
and options page. It writes a copy of the kernel ELF with both pages filled
(DIR/kernel.elf) and one raw file per memory blob, and prints the QEMU
options that load the blobs (-device loader,...), one per line.

  fake_handoff.py --list FILE --out DIR --cpu-log LOG [--ram-size N]
                  [--preset V] [--fault NAME]

LOG is the console log of a run of the unfilled test kernel; its "CPU word"
notes give the register values the loader would copy. --ram-size stands for
the RAM that "-maxmem=" leaves, --preset V for "-presetmem=V" (every free
byte set to V). A --fault makes the hand-off wrong in one way, to show that
the kernel's check for it fails.
"""
import argparse
import os
import re
import struct

import elf64
from elf64 import PT_DYNAMIC, PT_KERNEL_OPTIONS, PT_KIP, PT_LOAD

KERN, ZORBIN, ROOT, ARCH = 2, 3, 0xE, 0xF
PAGE = 0x1000
MODADDR = 0x01100000

FAULTS = {
    "module-byte": "one byte of the data module changed",
    "no-spin-page": "the first page not reserved",
    "uart-flags": "the platform's UART flags missing",
    "utest": "the -utest_opts= argument not copied",
    "ram-short": "RAM reported 1 MiB short",
    "roottask-bss": "a non-zero byte in the root task's bss",
    "overlap": "the module information block reservation grown into the page below",
    "preset-gap": "one free byte not preset",
}


def page_up(a):
    return (a + PAGE - 1) & ~(PAGE - 1)


def read_list(path):
    mods = []
    for line in open(path):
        words = line.split()
        if "--" in words:
            i = words.index("--")
            head, args = words[:i], line.split("--", 1)[1].strip()
        else:
            head, args = words, ""
        head = head[:next((i for i, w in enumerate(head) if w.startswith("#")), len(head))]
        if not head:
            continue
        kind = {"kernel": 1, "zorbin": 2, "rootpager": 2, "roottask": 3}.get(head[0], 0)
        name = os.path.basename(head[1])
        attrs = dict(w.split("=", 1) for w in head[2:])
        data = open(head[1], "rb").read()
        mods.append(dict(kind=kind, data=data, cmdline=name + (" " + args if args else ""),
                         attrs=attrs))
    return mods


class Regions:
    """The loader's regions list, reduced to what the hand-off shows."""

    def __init__(self):
        self.list = []

    def add(self, first, last, rtype, sub=0, flag=0, name=""):
        self.list.append(dict(first=first, last=last, type=rtype, sub=sub, flag=flag,
                              name=name))
        self.list.sort(key=lambda r: r["first"])

    def overlaps(self, first, last):
        return next((r for r in self.list if r["first"] <= last and first <= r["last"]), None)

    def free(self, size, lowest, ram_last, align=PAGE):
        at = max(lowest, 8)
        while True:
            at = (at + align - 1) & ~(align - 1)
            if at + size - 1 > ram_last:
                raise SystemExit("fake_handoff: no free RAM")
            hit = self.overlaps(at, at + size - 1)
            if not hit:
                return at
            at = hit["last"] + 1

    def merge(self):
        out = []
        for r in self.list:
            p = out[-1] if out else None
            if p and all(p[k] == r[k] for k in ("type", "sub", "flag", "name")) and \
                    r["first"] & ~(PAGE - 1) <= page_up(p["last"]):
                p["last"] = r["last"]
            else:
                out.append(dict(r))
        self.list = out

    def subtract(self, first, last):
        for r in self.list:
            if r["first"] <= first and last <= r["last"]:
                self.list.remove(r)
                if r["first"] < first:
                    self.add(r["first"], first - 1, r["type"], r["sub"], r["flag"], r["name"])
                if last < r["last"]:
                    self.add(last + 1, r["last"], r["type"], r["sub"], r["flag"], r["name"])
                return True
        return False


def expected_flags(cmdline):
    flags = 0x40  # what the image holds
    for kw, bit in ((" -wait", 0x1), (" -serial_esc", 0x2), (" -noserial", 0x4),
                    (" -noscreen", 0x8), (" -esc", 0x10), (" -nokmon", 0x20), (" -nohlt", 0x80),
                    (" -apic", 0x100), (" -loadcnt", 0x200), (" -watchdog", 0x400),
                    (" -irq0", 0x2000), (" -nosfn", 0x8000), (" -kmon_never_stop", 0x10000)):
        if kw in cmdline:
            flags |= bit
    values = {}
    for kw, bit, off in ((" -kmemsize", 0x20000, 12), (" -tbuf_entries", 0x40000, 180),
                         (" -out_buf", 0x80000, 184)):
        at = cmdline.find(kw)
        if at >= 0 and cmdline[at + len(kw):at + len(kw) + 1] in (" ", "="):
            flags |= bit
            m = re.match(r"\s*([+-]?(0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*))",
                         cmdline[at + len(kw) + 1:])
            values[off] = (int(m.group(1), 0) if m else 0) & 0xFFFFFFFF
    kmon = None
    at = cmdline.find(" -kmon_cmd")
    if at >= 0 and cmdline[at + 10:at + 11] in (" ", "="):
        flags |= 0x800000
        kmon = re.match(r"[^ ]*", cmdline[at + 11:]).group(0)[:127]
    return flags, values, kmon


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--list", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--cpu-log", required=True)
    ap.add_argument("--ram-size", type=lambda s: int(s, 0), default=0x3C000000)
    ap.add_argument("--preset", type=lambda s: int(s, 0))
    ap.add_argument("--fault", choices=sorted(FAULTS),
                    help="; ".join(f"{k}: {v}" for k, v in sorted(FAULTS.items())))
    args = ap.parse_args()
    fault = args.fault
    os.makedirs(args.out, exist_ok=True)
    ram_last = args.ram_size - 1

    cpu = {int(o, 16): int(v, 16) for o, v in re.findall(
        r"CPU word ([0-9a-f]+) \S+: page [0-9a-f]+, register ([0-9a-f]+)",
        open(args.cpu_log, errors="replace").read())}
    if len(cpu) < 27:
        raise SystemExit("fake_handoff: the CPU log lacks the register values")

    mods = read_list(args.list)
    kernel, pager, task = (next(m for m in mods if m["kind"] == k) for k in (1, 2, 3))
    regions = Regions()
    if fault != "no-spin-page":
        regions.add(0, PAGE - 1, ARCH, name=".mpspin")

    # The three images: kernel and root pager where linked, the root task
    # shifted to the lowest free page.
    loaded = []
    for m, rtype, sub, flag in ((kernel, KERN, 0, 0), (pager, ZORBIN, 0, 1), (task, ROOT, 7, 1)):
        entry, segs = elf64.entry(m["data"]), elf64.program_headers(m["data"])
        loads = [s for s in segs if s["type"] == PT_LOAD and s["memsz"]]
        offset = 0
        if m["attrs"].get("reloc") and any(s["type"] == PT_DYNAMIC for s in segs):
            base = min(s["paddr"] for s in loads)
            size = max(s["paddr"] + s["memsz"] for s in loads) - base
            offset = regions.free(size, 0, ram_last) - base
        for s in loads:
            regions.add(s["paddr"] + offset, s["paddr"] + offset + s["memsz"] - 1, rtype, sub,
                        flag, m["cmdline"])
        m.update(entry=entry + offset, offset=offset, segs=segs)
        loaded.append(m)

    # The module information block, then the modules in one run.
    order = [m for m in mods if m["kind"] in (1, 2, 3)] + [m for m in mods if m["kind"] not in (1, 2, 3)]
    strings = b""
    for m in order:
        text = m["cmdline"].encode() + b"\0"
        m["cmdline_off"] = len(strings)
        strings += text + b"\0" * (-len(text) % 8)
    mbi_size = page_up(48 + 32 * len(mods) + len(strings))
    mbi = regions.free(mbi_size, 0, ram_last)
    regions.add(mbi - (PAGE if fault == "overlap" else 0), mbi + mbi_size - 1, ROOT, 7,
                name=".mbi_rt")
    total = sum(page_up(len(m["data"])) for m in mods)
    at = regions.free(total, MODADDR, ram_last)
    for m in mods:
        m["start"] = at
        regions.add(at, at + len(m["data"]) - 1, ROOT, 7, name=".Module")
        at += page_up(len(m["data"]))
    regions.merge()
    for m in loaded:
        if not regions.subtract(m["start"], page_up(m["start"] + len(m["data"])) - 1):
            regions.subtract(m["start"], m["start"] + len(m["data"]) - 1)

    blobs = []
    block = bytearray(mbi_size)
    struct.pack_into("<QQQI", block, 0, 0, 0, mbi + 48, len(mods))
    strings_at = 48 + 32 * len(mods)
    block[strings_at:strings_at + len(strings)] = strings
    for i, m in enumerate(order):
        struct.pack_into("<QQQQ", block, 48 + 32 * i, m["kind"], m["start"],
                         m["start"] + len(m["data"]), mbi + strings_at + m["cmdline_off"])
    blobs.append((mbi, bytes(block)))
    for m in mods:
        if args.preset is not None and m in loaded:
            continue  # released before the preset: part of a gap below
        data = bytearray(m["data"])
        if fault == "module-byte" and m is mods[-1]:
            data[len(data) // 2] ^= 0x01
        blobs.append((m["start"], bytes(data)))
    if args.preset is not None:
        at = 0
        for r in regions.list + [dict(first=ram_last + 1, last=ram_last)]:
            if r["first"] > at:
                gap = bytearray([args.preset]) * (r["first"] - at)
                if fault == "preset-gap" and len(gap) > 0x10000:
                    gap[0x8000] ^= 0xFF
                    fault = None
                blobs.append((at, bytes(gap)))
            at = max(at, r["last"] + 1)
    for m in (pager, task):
        for s in m["segs"]:
            if s["type"] == PT_LOAD and s["memsz"]:
                image = bytearray(m["data"][s["offset"]:s["offset"] + s["filesz"]])
                image += bytes(s["memsz"] - s["filesz"])
                if fault == "roottask-bss" and m is task and s["memsz"] > s["filesz"]:
                    image[-1] = 0x5A
                blobs.append((s["paddr"] + m["offset"], bytes(image)))

    # The kernel info page and the options page, in a copy of the kernel.
    elf = bytearray(kernel["data"])
    kip_off = next(s["offset"] for s in kernel["segs"] if s["type"] == PT_KIP)
    opt_off = next(s["offset"] for s in kernel["segs"] if s["type"] == PT_KERNEL_OPTIONS)
    descriptors = []
    ram_size = args.ram_size - (0x100000 if fault == "ram-short" else 0)
    descriptors.append((0 | 1, ((ram_size) & ~0x3FF) - 1))
    for r in regions.list:
        word0 = (r["first"] & ~0x3FF) | (r["flag"] << 8) | ((r["sub"] & 0xF) << 4) | r["type"]
        descriptors.append((word0, r["last"] | 0x3FF))
    desc_at = kip_off + struct.unpack_from("<I", elf, kip_off + 172)[0]
    for i, (w0, w1) in enumerate(descriptors):
        struct.pack_into("<QQ", elf, desc_at + 16 * i, w0, w1)
    struct.pack_into("<Q", elf, kip_off + 72, pager["entry"])
    struct.pack_into("<Q", elf, kip_off + 136, task["entry"])
    struct.pack_into("<Q", elf, kip_off + 448, mbi)
    elf[kip_off + 480:kip_off + 496] = b"rpi".ljust(16, b"\0")
    for off, value in cpu.items():
        struct.pack_into("<Q", elf, kip_off + off, value)
    cmdline = kernel["cmdline"]
    area = kip_off + 16 * elf[kip_off + 16]
    m = re.search(r"(?:^|\s)-utest_opts=(\S*)", cmdline)
    if m and fault != "utest":
        place = elf.find(b"utest_opts=", area) + 11
        room = elf.index(b"\0", place) - place
        arg = m.group(1).encode()[:room]
        elf[place:place + len(arg)] = arg
    flags, values, kmon = expected_flags(cmdline)
    flags |= 0 if fault == "uart-flags" else 0x700000
    struct.pack_into("<I", elf, opt_off + 8, flags)
    for off, value in values.items():
        struct.pack_into("<I", elf, opt_off + off, value)
    if kmon is not None:
        elf[opt_off + 52:opt_off + 52 + len(kmon) + 1] = kmon.encode() + b"\0"
    struct.pack_into("<QIIHBBQ", elf, opt_off + 16, 0, 31250000, 115200, 29, 2, 2, 0x3F215040)
    struct.pack_into("<Q", elf, opt_off + 44, 0)

    open(os.path.join(args.out, "kernel.elf"), "wb").write(elf)
    for i, (addr, data) in enumerate(blobs):
        path = os.path.join(args.out, f"blob-{i}-{addr:x}.bin")
        open(path, "wb").write(data)
        print(f"-device\nloader,file={path},addr={addr:#x},force-raw=on")


main()

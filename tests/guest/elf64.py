"""What the guest build's checks and the boot tests' ELF editors read of a
64-bit little-endian ELF file: its file header's program header table and
the entries in it."""
import struct
import sys

PT_LOAD, PT_DYNAMIC, PT_INTERP = 1, 2, 3
# The test kernel's info page and options record.
PT_KIP, PT_KERNEL_OPTIONS = 0x10, 0x11
ET_EXEC, EM_AARCH64 = 2, 183
PHOFF_AT, PHNUM_AT = 32, 56  # e_phoff and e_phnum in the file header
PROGRAM_HEADER = "<IIQQQQQQ"


def require_elf64(data, program, path):
    """Stops PROGRAM with a message unless DATA is a 64-bit little-endian ELF file."""
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        sys.exit(f"{program}: {path}: not a 64-bit little-endian ELF file")


def file_type(data):
    """e_type and e_machine."""
    return struct.unpack_from("<HH", data, 16)


def entry(data):
    return struct.unpack_from("<Q", data, 24)[0]


def program_table(data):
    """Where the program header table is: its offset, entry size and count."""
    phoff, = struct.unpack_from("<Q", data, PHOFF_AT)
    phentsize, phnum = struct.unpack_from("<HH", data, 54)
    return phoff, phentsize, phnum


def program_headers(data):
    """The program headers as dicts, each with the file offset of its entry ("at")."""
    phoff, phentsize, phnum = program_table(data)
    out = []
    for i in range(phnum):
        at = phoff + i * phentsize
        p_type, flags, offset, vaddr, paddr, filesz, memsz, align = struct.unpack_from(
            PROGRAM_HEADER, data, at)
        out.append(dict(type=p_type, flags=flags, offset=offset, vaddr=vaddr, paddr=paddr,
                        filesz=filesz, memsz=memsz, align=align, at=at))
    return out

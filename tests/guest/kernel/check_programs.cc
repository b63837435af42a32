// Checks of the root pager and the root task: their entries, their loaded
// segments against their ELF files (as long as the files are intact), and
// finally a call of each: the root pager checks its own image, the root
// task walks the module information block.

#include "elf.h"
#include "handoff.h"
#include "kip_layout.h"
#include "le.h"
#include "print.h"
#include "report.h"
#include "sysreg.h"
#include "uart.h"

namespace kernel {
namespace {

struct Role {
  const char *name;
  unsigned kip_entry;
  unsigned mbi_index;
  unsigned type;
  int sub_type;
};

constexpr Role root_pager{"root pager", KIP_ZORBIN_ENTRY, 1, type_zorbin, 0};
constexpr Role root_task{"root task", KIP_ROOTTASK_ENTRY, 2, type_root, 7};
// The root task's file is the entry the kernel's command line names.
Role root_task_of(const Handoff &h) {
  Role r = root_task;
  r.mbi_index = h.words.roottask;
  return r;
}

bool bytes_equal(uint64_t a, const uint8_t *b, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i)
    if (*reinterpret_cast<const volatile uint8_t *>(a + i) != b[i])
      return false;
  return true;
}

bool bytes_zero(uint64_t a, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i)
    if (*reinterpret_cast<const volatile uint8_t *>(a + i) != 0)
      return false;
  return true;
}

// The loaded segments against the ELF file the module information block
// still points to.
void check_image(const Handoff &h, const Role &r, uint64_t entry) {
  Mbi m(h.mbi);
  Mbi_entry file = m.entry(r.mbi_index);
  guest::Elf_image elf(reinterpret_cast<const uint8_t *>(file.start), file.end - file.start);
  char name[96];
  guest::format(name, sizeof(name), "%s: module %u is an AArch64 ELF image", r.name, r.mbi_index);
  if (!check(elf.valid(), name))
    return;

  bool dynamic = false;
  uint64_t align = 1, lowest = ~uint64_t(0);
  for (unsigned i = 0; i < elf.segment_count(); ++i) {
    guest::Elf_segment s = elf.segment(i);
    if (s.memsz == 0)
      continue;
    dynamic = dynamic || s.type == guest::pt_dynamic;
    if (s.type == guest::pt_load) {
      align = s.align > align ? s.align : align;
      lowest = s.paddr < lowest ? s.paddr : lowest;
    }
  }
  uint64_t offset = entry - elf.entry();
  if (dynamic) {
    // Linked into the reserved first page, it can only run shifted.
    bool must_move = lowest < 0x1000;
    guest::format(name, sizeof(name), "%s: relocatable, shifted by %lx (alignment %lx)", r.name,
                  offset, align);
    check(offset % align == 0 && (!must_move || offset != 0), name, "entry %lx, linked entry %lx",
          entry, elf.entry());
  } else {
    guest::format(name, sizeof(name), "%s: loaded where it was linked", r.name);
    check(offset == 0, name, "entry %lx, linked entry %lx", entry, elf.entry());
  }

  for (unsigned i = 0; i < elf.segment_count(); ++i) {
    guest::Elf_segment s = elf.segment(i);
    if (s.type != guest::pt_load || s.memsz == 0)
      continue;
    uint64_t target = s.paddr + offset;
    guest::format(name, sizeof(name), "%s: segment [%lx, %lx) reserved, copied, rest zero", r.name,
                  target, target + s.memsz);
    const char *problem = nullptr;
    if (!covered(h.descriptors, target, target + s.memsz, r.type, r.sub_type, 1))
      problem = "not covered by its reservation";
    else if (!in_ram(h.board, target, s.memsz) || s.filesz > s.memsz ||
             s.offset + s.filesz > file.end - file.start)
      problem = "outside RAM or outside its file";
    else if (!bytes_equal(target, elf.start() + s.offset, s.filesz))
      problem = "differs from the file";
    else if (!bytes_zero(target + s.filesz, s.memsz - s.filesz))
      problem = "not zero behind the file part";
    check(!problem, name, "%s", problem);
  }
}

// The entry of a role, when it lies in that role's reservation; else 0.
uint64_t checked_entry(const Handoff &h, const Role &r) {
  uint64_t entry = guest::load_u64(h.kip, r.kip_entry);
  const Descriptor *d = reserved_at(h.descriptors, entry, r.type);
  char name[96];
  guest::format(name, sizeof(name), "kip: %s entry %lx set, inside its reservation", r.name, entry);
  if (!check(entry && d && in_ram(h.board, entry, 4), name))
    return 0;
  return entry;
}

long call(const Handoff &h, const Role &r, uint64_t entry, uint64_t arg) {
  const Descriptor *d = reserved_at(h.descriptors, entry, r.type);
  guest::sync_icache(d->first, d->last + 1);
  // The second argument: the PL011 the kernel writes to, so that the
  // programs print where it does (0: the mini UART of the CPU's SoC).
  auto program = reinterpret_cast<long (*)(uint64_t, uint64_t)>(entry);
  return program(arg, h.board.cortex_a76 ? guest::uart_base() : 0);
}

}  // namespace

void check_programs(const Handoff &h) {
  uint64_t pager = checked_entry(h, root_pager);
  const Role task_role = root_task_of(h);
  uint64_t task = checked_entry(h, task_role);
  bool files_intact = h.mbi && !h.words.has_preset;
  if (pager && files_intact)
    check_image(h, root_pager, pager);
  if (task && files_intact)
    check_image(h, task_role, task);

  if (pager) {
    guest::print("test kernel: calling the root pager at %lx\n", pager);
    long r = call(h, root_pager, pager, reinterpret_cast<uint64_t>(h.kip));
    check(r == 0, "root pager: ran and returned 0", "returned %ld", r);
  }
  if (task && h.mbi) {
    guest::print("test kernel: calling the root task at %lx\n", task);
    long r = call(h, task_role, task, reinterpret_cast<uint64_t>(h.mbi));
    long want = Mbi(h.mbi).mods_count();
    check(r == want, "root task: ran, read the module information block",
          "returned %ld, expected %ld", r, want);
  }
}

}  // namespace kernel

#include "init_kip.h"

#include <stdint.h>

#include "address.h"
#include "boot_assert.h"
#include "kernel_options.h"
#include "panic.h"
#include "region.h"
#include "rt/string.h"
#include "uefi/output.h"

namespace {

// The name a build writes into every kernel info page.
constexpr char platform_name[] = "rpi";

struct Mem_desc {
  uint64_t word0, word1;
};
constexpr uint64_t kib_mask = 0x3ff;

// The descriptor type of a regions-list region; 0 for none.
uint64_t descriptor_type(Region::Type t) {
  switch (t) {
  case Region::Kern: return Mem_desc_kernel;
  case Region::Zorbin: return Mem_desc_zorbin;
  case Region::Root: return Mem_desc_root;
  case Region::Arch: return Mem_desc_arch;
  case Region::Info: return Mem_desc_info;
  default: return 0;
  }
}

void store(uint8_t *p, const Mem_desc &d) {
  Le::store64(p, d.word0);
  Le::store64(p + 8, d.word1);
}

}  // namespace

void init_kip(q9_kernel_info_t *q9i, boot_info_t *boot_info, q9util_q9mod_info *mbi,
              Region_list *ram, Region_list *regions) {
  require_kip_room(q9i, q9_kernel_info_t::fixed_size, "its fixed fields");
  // The mask leaves bits 16 to 23 out of the comparison: 0x87124444 is accepted just like
  // 0x87004444.
  if ((Le::load32(q9i->at(q9_kernel_info_t::kernel_version)) & q9_kernel_info_t::version_mask) !=
      q9_kernel_info_t::tolvan_version)
    panic("cannot load kernels other than Tolvan");

  uint32_t md_offset = Le::load32(q9i->at(q9_kernel_info_t::mem_desc_offset));
  uint8_t *md = q9i->at(md_offset);
  BOOT_ASSERT_AT((unsigned long)md - (unsigned long)q9i >= sizeof(*q9i), 40,
                 "void init_kip(q9_kernel_info_t*, boot_info_t*, q9util_q9mod_info*, "
                 "Region_list*, Region_list*)");

  // The descriptors must stay inside what the loaded kernel holds of its
  // page (at most the 4 KiB page itself).
  unsigned needed = ram->count();
  // Must use the same test as the writing loop below, or more descriptors could be written than
  // the room check allowed for.
  for (Region *r = regions->begin(); r != regions->end(); ++r)
    if (descriptor_type(r->type))
      ++needed;
  // Computed in 64 bits so that a large offset cannot wrap; ten descriptors from offset 760 end at
  // 920.
  uint64_t descriptors_end = uint64_t(md_offset) + uint64_t(needed) * sizeof(Mem_desc);
  size_t room = kip_room(q9i);
  if (descriptors_end > room)
    panic(
        "Kernel info page at %p has %lu bytes in the loaded kernel, %u memory descriptors "
        "from offset %u need %lu",
        static_cast<void *>(q9i), static_cast<unsigned long>(room), needed, md_offset,
        static_cast<unsigned long>(descriptors_end));

  // RAM shrinks inward to whole KiB, so no partly usable KiB is offered: 0x1200..0x31ff becomes
  // 0x1400..0x2fff. The cleared low bits of the first word carry the type, giving 0x1401.
  for (Region *r = ram->begin(); r != ram->end(); ++r, md += sizeof(Mem_desc))
    store(md,
          {((r->begin() + kib_mask) & ~kib_mask) | Mem_desc_ram, ((r->end() + 1) & ~kib_mask) - 1});
  for (Region *r = regions->begin(); r != regions->end(); ++r) {
    uint64_t type = descriptor_type(r->type);
    if (!type)
      continue;
    // Outward to whole KiB on both ends: a last byte on a KiB boundary is
    // still reserved, so its whole KiB is.
    store(md, {(r->begin() & ~kib_mask) | (uint64_t(r->flag) << 8) |
                   (uint64_t(r->sub_type & 0xf) << 4) | type,
               r->end() | kib_mask});
    md += sizeof(Mem_desc);
  }

  Le::store64(q9i->at(q9_kernel_info_t::mbi_addr), to_address(mbi));
  unsigned node = q9i->node_number();
  Le::store64(q9i->at(q9_kernel_info_t::zorbin_ip), boot_info->zorbin_entry);
  rt::printf("  Zorbin config    node: %d   ip:%08lx\n", node, boot_info->zorbin_entry);
  Le::store64(q9i->at(q9_kernel_info_t::roottask_ip), boot_info->roottask_entry);
  rt::printf("  Roottask config  node: %d   ip:%08lx\n", node, boot_info->roottask_entry);

  uint8_t *name = q9i->at(q9_kernel_info_t::platform_name);
  rt::memset(name, 0, q9_kernel_info_t::platform_name_size);
  // The NUL is left out of the copy; the memset before it supplies the padding.
  rt::memcpy(name, platform_name, sizeof(platform_name) - 1);
}

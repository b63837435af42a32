/*
 * Decodes the page's 16-byte descriptor records into a table and answers range queries on it.
 * read_descriptors has to run first: it counts the leading RAM entries, and the queries start
 * behind them at ram_count. Ranges passed in exclude their end, while a descriptor's last is
 * inclusive.
 */
#include "descriptors.h"

#include "kip_layout.h"
#include "le.h"

namespace kernel {

void read_descriptors(const uint8_t *kip, Descriptors &out) {
  out = Descriptors();
  uint32_t offset = guest::load_u32(kip, KIP_DESCRIPTOR_OFFSET);
  if (offset < KIP_FIXED_SIZE || offset >= KIP_SIZE)
    return;
  for (uint32_t at = offset; at + 16 <= KIP_SIZE && out.count < Descriptors::capacity; at += 16) {
    uint64_t w0 = guest::load_u64(kip, at);
    uint64_t w1 = guest::load_u64(kip, at + 8);
    if (w0 == 0 && w1 == 0)
      break;
    // The low ten bits of the first word are not address bits: 0x8012F gives first 0x80000, type
    // 0xF, sub-type 2 and the flag set.
    Descriptor d{w0 & ~uint64_t(0x3FF), w1, unsigned(w0 & 0xF), unsigned((w0 >> 4) & 0xF),
                 ((w0 >> 8) & 1) != 0};
    if (d.type == type_ram) {
      // The counts differ once a reserved entry has been stored, so this RAM entry comes too late
      // and stays out of ram_count.
      if (out.count != out.ram_count)
        out.ram_first = false;
      else
        ++out.ram_count;
    } else if (d.type != type_kern && d.type != type_zorbin && d.type != type_info &&
               d.type != type_root && d.type != type_arch) {
      out.known_types = false;
    }
    out.d[out.count++] = d;
  }
}

namespace {

bool matches(const Descriptor &d, unsigned type, int sub_type, int flag) {
  return d.type == type && (sub_type == any || int(d.sub_type) == sub_type) &&
         (flag == any || int(d.flag) == flag);
}

}  // namespace

bool covered(const Descriptors &ds, uint64_t begin, uint64_t end, unsigned type, int sub_type,
             int flag) {
  uint64_t at = begin;
  while (at < end) {
    const Descriptor *hit = nullptr;
    for (unsigned i = ds.ram_count; i < ds.count && !hit; ++i)
      if (matches(ds.d[i], type, sub_type, flag) && ds.d[i].first <= at && at <= ds.d[i].last)
        hit = &ds.d[i];
    if (!hit)
      return false;
    // Adding one to this last address would wrap to 0 and restart the walk.
    if (hit->last == ~uint64_t(0))
      return true;
    // Continues behind the hit: 0x1000-0x1FFF and 0x2000-0x3FFF together cover [0x1000, 0x4000).
    at = hit->last + 1;
  }
  return true;
}

const Descriptor *reserved_overlap(const Descriptors &ds, uint64_t begin, uint64_t end) {
  for (unsigned i = ds.ram_count; i < ds.count; ++i)
    if (ds.d[i].type != type_ram && ds.d[i].first < end && begin <= ds.d[i].last)
      return &ds.d[i];
  return nullptr;
}

const Descriptor *reserved_at(const Descriptors &ds, uint64_t addr, unsigned type) {
  for (unsigned i = ds.ram_count; i < ds.count; ++i)
    if (ds.d[i].type == type && ds.d[i].first <= addr && addr <= ds.d[i].last)
      return &ds.d[i];
  return nullptr;
}

}  // namespace kernel

/*
 * Keeps modules at real host addresses: the integer addresses are cast to pointers and the bytes
 * are copied there. Modules are recorded first, then entered in the region list, and later moved
 * one at a time or gathered into one run. Gathering reserves the information block first, then
 * saves and moves the modules, and only then fills the entries, because these need the final
 * addresses.
 */
#include "fakes/fake_module_provider.h"

#include <string.h>

#include <algorithm>
#include <stdexcept>

#include "region.h"

namespace Fake {

namespace {
// 0x1001 becomes 0x2000, while 0x1000 stays as it is.
uint64_t page_up(uint64_t v) { return (v + 0xfff) & ~0xfffULL; }
// Length 7 gives 8 and length 8 gives 16, so there is always room for the NUL.
uint64_t pad8(uint64_t v) { return (v + 8) & ~7ULL; }  // length + NUL, to 8
}  // namespace

Bytes attribute_block(const std::vector<std::pair<std::string, std::string>> &records) {
  Bytes b = {'A', 'T', 'T', 'R'};
  for (auto &[k, v] : records) {
    b.push_back(0x80);
    // Each length is stored in one byte, so keys and values must not exceed 255 bytes.
    b.push_back(static_cast<uint8_t>(k.size()));
    b.push_back(static_cast<uint8_t>(v.size()));
    b.insert(b.end(), k.begin(), k.end());
    b.insert(b.end(), v.begin(), v.end());
  }
  b.push_back(0);
  return b;
}

Fake_module_provider::Module &Fake_module_provider::add(uint64_t address, const Bytes &data,
                                                        Module_kind kind,
                                                        const std::string &cmdline) {
  memcpy(reinterpret_cast<void *>(address), data.data(), data.size());
  // Without a space find() returns npos, and the whole command line becomes the name.
  std::string name = cmdline.substr(0, cmdline.find(' '));
  modules.push_back({address, data.size(), kind, name, cmdline, {}, {}});
  // The reference holds only until the next add(), which may reallocate the vector.
  return modules.back();
}

void Fake_module_provider::reserve_regions() {
  for (size_t i = 0; i < modules.size(); ++i)
    regions_list.add(Region::start_size(modules[i].start, modules[i].size, module_region_name,
                                        Region::Boot, static_cast<short>(i & 0xff)));
}

Module_view Fake_module_provider::module_view(unsigned index, int) {
  Module &m = modules.at(index);
  // The attribute pointer skips the four bytes of "ATTR" and points at the first record. Name and
  // attributes point into the module's own storage, so the view must not outlive it.
  return {m.start, m.start + m.size, m.name.c_str(),
          m.attributes.empty() ? nullptr : m.attributes.data() + 4};
}

long Fake_module_provider::lookup_module(Module_kind kind, uint32_t node) {
  for (size_t i = 0; i < modules.size(); ++i) {
    const Module &m = modules[i];
    if (m.kind == kind &&
        (m.nodes.empty() || std::find(m.nodes.begin(), m.nodes.end(), node) != m.nodes.end()))
      return static_cast<long>(i);
  }
  return -1;
}

void Fake_module_provider::place_module(unsigned index, uint64_t target) {
  Module &m = modules.at(index);
  // Goes through a copy because the target may overlap the old place, which memcpy does not allow.
  Bytes data(reinterpret_cast<uint8_t *>(m.start), reinterpret_cast<uint8_t *>(m.start) + m.size);
  put_module(index, target, data);
}

void Fake_module_provider::put_module(unsigned index, uint64_t target, const Bytes &data) {
  Module &m = modules.at(index);
  memcpy(reinterpret_cast<void *>(target), data.data(), m.size);
  // Clears the rest of the last page: target 0x10000 with size 0x1234 zeroes 0x11234 up to
  // 0x12000. A module that ends on a page boundary clears nothing.
  memset(reinterpret_cast<void *>(target + m.size), 0, page_up(target + m.size) - (target + m.size));
  m.start = target;
  regions_list.add(Region::start_size(target, m.size, module_region_name, Region::Root, 0));
}

q9util_q9mod_info *Fake_module_provider::construct_mbi(uint64_t module_address,
                                                       const Internal_module_list &list) {
  uint64_t n = modules.size() + list.count;
  // Fixed layout: 48 bytes of header, 32 per entry, then the padded command lines. The sums here
  // must match what put_cmdline consumes below, or the strings would run past the block.
  uint64_t size = 48 + 32 * n;
  for (auto &m : modules)
    size += pad8(m.cmdline.size());
  for (Internal_module *im = list.head; im; im = im->next)
    size += pad8(strlen(im->cmdline));
  size = page_up(size);
  uint64_t block = find_free_ram(size, 0, ~0ULL, 12);
  if (!block)
    throw std::runtime_error("fake provider: no RAM for the module information block");
  // Reserved before room for the modules is sought, so that the run does not land on the block.
  regions_list.add(Region::start_size(block, size, ".mbi_rt", Region::Root, 7));
  memset(reinterpret_cast<void *>(block), 0, size);
  auto *mbi = reinterpret_cast<q9util_q9mod_info *>(block);
  mbi->mods_addr = block + 48;

  // Gather the modules: out of their old places first, then into the run.
  for (Region *r = regions_list.begin(); r != regions_list.end();)
    if (r->name == module_region_name)
      regions_list.erase(r);
    else
      ++r;
  uint64_t total = 0;
  // Every module is saved before the first one is written, since the new run may cover the old
  // place of a module that has not moved yet.
  std::vector<Bytes> saved;
  for (auto &m : modules) {
    total += page_up(m.size);
    saved.emplace_back(reinterpret_cast<uint8_t *>(m.start),
                       reinterpret_cast<uint8_t *>(m.start) + m.size);
  }
  uint64_t dest = find_free_ram(total, module_address, ~0ULL, 12);
  if (!dest)
    throw std::runtime_error("fake provider: no RAM for the modules");
  for (size_t i = 0; i < modules.size(); ++i) {
    put_module(static_cast<unsigned>(i), dest, saved[i]);
    dest += page_up(modules[i].size);
  }
  // put_module() reserved each module with subtype 0; the gathered run gets 7 before the regions
  // are merged.
  for (Region *r = regions_list.begin(); r != regions_list.end(); ++r)
    if (r->name == module_region_name)
      r->sub_type = 7;
  regions_list.merge_adjacent();

  auto *entries = reinterpret_cast<q9util_q9mod_entry *>(mbi->mods_addr);
  uint64_t strings = mbi->mods_addr + 32 * n;
  auto put_cmdline = [&](q9util_q9mod_entry &e, const char *cmdline) {
    size_t len = strlen(cmdline);
    memcpy(reinterpret_cast<void *>(strings), cmdline, len + 1);
    e.cmdline = strings;
    strings += pad8(len);
  };
  unsigned index = 0;
  // The first pass takes kinds 1 to 3, the second the rest, each in the order of adding: kinds 0,
  // 2, 1 come out as 2, 1, 0.
  for (int pass = 0; pass < 2; ++pass)
    for (auto &m : modules) {
      unsigned kind = static_cast<unsigned>(m.kind);
      if ((kind >= 1 && kind <= 3) != (pass == 0))
        continue;
      q9util_q9mod_entry &e = entries[index++];
      put_cmdline(e, m.cmdline.c_str());
      e.start = m.start;
      e.end = m.start + m.size;
      e.flags = kind;
    }
  // From here on the count doubles as the index of the next free entry.
  mbi->mods_count = index;
  for (Internal_module *im = list.head; im; im = im->next) {
    q9util_q9mod_entry &e = entries[mbi->mods_count++];
    put_cmdline(e, im->cmdline);
    im->fill_entry(&e);
    // Set after fill_entry(), so it overrides whatever flags that call may have stored.
    e.flags = 0;
  }
  return mbi;
}

}  // namespace Fake

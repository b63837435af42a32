// Regions and the bounded, address-ordered region lists: insertion with the
// list bounds, removal, merging, free-block search and the printed forms.
#include "region.h"

#include "boot_assert.h"
#include "page.h"
#include "panic.h"
#include "uefi/output.h"

namespace {

constexpr uint64_t mib = 1ULL << 20;
constexpr unsigned display_name_max = 56;

const char *const type_names[] = {"Gap   ", "Kern  ", "Zorbin", "Boot  ",
                                  "Root  ", "Arch  ", "Ram   ", "Info  "};

void print_span(const Region &r) {
  rt::printf("  [%9llx, %9llx] {%9llx}", r.begin(), r.end(), r.size());
}

}  // namespace

const char module_region_name[] = ".Module";

// The assertion reports name fixed lines and function texts, so that a
// report reads the same whatever compiler built the loader.
Region::Region(unsigned long long begin, unsigned long long end, const char *name, Type type,
               short sub_type, bool flag)
    : _begin(begin), _end(end), name(name), type(type), sub_type(static_cast<uint8_t>(sub_type)),
      flag(flag) {
  BOOT_ASSERT_AT(_begin <= _end, 71,
                 "Region::Region(long long unsigned int, long long unsigned int, const char*, "
                 "Type, short int, bool)");
}

Region Region::start_size(unsigned long long begin, unsigned long size, const char *name, Type type,
                          short sub_type, bool flag) {
  BOOT_ASSERT_AT(size > 0, 100,
                 "static Region Region::start_size(long long unsigned int, long unsigned int, "
                 "const char*, Type, short int, bool)");
  // A range passing the top of the address space wraps its end below its
  // begin and so fails the constructor's check.
  return Region(begin, begin + size - 1, name, type, sub_type, flag);
}

void Region::begin(unsigned long long b) {
  _begin = b;
  BOOT_ASSERT_AT(_begin <= _end, 163, "void Region::begin(long long unsigned int)");
}

void Region::end(unsigned long long e) {
  _end = e;
  BOOT_ASSERT_AT(_begin <= _end, 170, "void Region::end(long long unsigned int)");
}

void Region_list::init(Region *storage, unsigned capacity, const char *name, uint64_t size_bound,
                       uint64_t address_bound) {
  _storage = storage;
  _capacity = capacity;
  _count = 0;
  _name = name;
  this->size_bound = size_bound;
  this->address_bound = address_bound;
  total_size = 0;
}

void Region_list::add(Region r, bool may_overlap) {
  if (r.begin() == 0 && r.end() == 0) {
    rt::printf("  WARNING: trying to add invalid region to %s list.\n", _name);
    return;
  }

  // All ones means no bound; without this a region ending at the very top
  // of the address space would be cut by one byte.
  if (address_bound != no_bound) {
    if (r.begin() >= address_bound) {
      rt::printf("  Dropping '%s' region ", _name);
      print_span(r);
      rt::printf(" due to %lld MB address limit\n", (long long)(address_bound / mib));
      return;
    }
    if (r.end() >= address_bound) {
      rt::printf("  Limiting '%s' region ", _name);
      print_span(r);
      r.end(address_bound - 1);
      rt::printf(" to ");
      print_span(r);
      rt::printf(" due to %lld MB address limit\n", (long long)(address_bound / mib));
    }
  }

  if (size_bound != no_bound) {
    if (total_size >= size_bound) {
      rt::printf("  Dropping '%s' region ", _name);
      print_span(r);
      rt::printf(" due to %lld MB size limit\n", (long long)(size_bound / mib));
      return;
    }
    if (r.size() > size_bound - total_size) {
      rt::printf("  Limiting '%s' region ", _name);
      print_span(r);
      r.end(r.begin() + (size_bound - total_size) - 1);
      rt::printf(" to ");
      print_span(r);
      rt::printf(" due to %lld MB size limit\n", (long long)(size_bound / mib));
    }
  }

  add_nolimitcheck(r, may_overlap);
}

void Region_list::add_nolimitcheck(Region r, bool may_overlap) {
  // A one-byte region (begin == end) is stored like any other: it may hold a
  // one-byte module or load segment that nothing must be placed over.
  if (_count == _capacity) {
    merge_adjacent();
    if (_count == _capacity)
      panic("Bootstrap: %s: Region overflow\n", "add_nolimitcheck");
  }

  Region *place = end();
  if (_count > 0 && r.begin() <= _storage[_count - 1].end()) {
    place = begin();
    while (place->end() < r.begin())
      ++place;

    if (!may_overlap && r.end() >= place->begin())
      report_overlap(r, *place);
  }

  for (Region *p = end(); p > place; --p)
    *p = *(p - 1);
  *place = r;
  ++_count;
  total_size += r.size();
}

void Region_list::report_overlap(const Region &r, const Region &other) {
  rt::printf("  New region for list %s:\t", _name);
  print_region(r);
  rt::printf("  overlaps with:         \t");
  print_region(other);
  dump();
  panic("region overlap");
}

bool Region_list::subtract(const Region &r) {
  Region *p = find_containing(r);
  if (!p)
    return false;

  if (p->begin() == r.begin() && p->end() == r.end())
    erase(p);
  else if (p->begin() == r.begin())
    p->begin(r.end() + 1);
  else if (p->end() == r.end())
    p->end(r.begin() - 1);
  else {
    Region upper = *p;
    upper.begin(r.end() + 1);
    p->end(r.begin() - 1);
    add(upper);
  }
  return true;
}

Region *Region_list::find_overlap(const Region &r) {
  for (Region *p = begin(); p != end(); ++p)
    if (p->overlaps(r))
      return p;
  return nullptr;
}

Region *Region_list::find_containing(const Region &r) {
  for (Region *p = begin(); p != end(); ++p)
    if (p->contains(r))
      return p;
  return nullptr;
}

void Region_list::erase(Region *position) {
  for (Region *p = position; p + 1 < end(); ++p)
    *p = *(p + 1);
  --_count;
}

void Region_list::merge_adjacent() {
  Region *p = begin();
  while (_count > 0 && p + 1 < end()) {
    Region *q = p + 1;
    bool same_kind = q->type == p->type && q->sub_type == p->sub_type && q->name == p->name &&
                     q->flag == p->flag;
    // A p ending in the last page of the address space rounds up to 0 and
    // merges with nothing after it.
    uint64_t p_end_up = Page::round_up(p->end());
    if (same_kind && Page::round_down(q->begin()) <= p_end_up) {
      // Regions placed with permission to overlap may lie inside p; the
      // merged region covers both so that nothing taken becomes free.
      if (q->begin() < p->begin())
        p->begin(q->begin());
      if (q->end() > p->end())
        p->end(q->end());
      erase(q);
    } else
      p = q;
  }
}

uint64_t Region_list::find_free_block(const Region &window, uint64_t size, unsigned align_log2) {
  uint64_t mask = align_log2 >= 64 ? ~0ULL : (1ULL << align_log2) - 1;
  uint64_t start = window.begin();
  for (;;) {
    if (start > ~0ULL - mask)
      return 0;  // rounding up passes the top of the address space
    uint64_t candidate = (start + mask) & ~mask;
    if (size > 0 && candidate > ~0ULL - (size - 1))
      return 0;
    uint64_t last = candidate + size - 1;
    if (last > window.end())
      return 0;

    Region block = Region::start_size(candidate, size);
    Region *p = find_overlap(block);
    if (!p)
      return candidate;
    if (p->end() == ~0ULL)
      return 0;  // taken up to the top of the address space
    start = p->end() + 1;
  }
}

void Region_list::dump() {
  rt::printf("Regions of list '%s'\n", _name);
  // One line per region in ascending order of begin, without reordering
  // the list: each pass prints the lowest region at or above a threshold.
  uint64_t threshold = 0;
  bool exhausted = false;  // the threshold has passed the top of the address space
  for (unsigned pass = 0; pass < _count; ++pass) {
    Region *lowest = nullptr;
    if (!exhausted)
      for (Region *p = begin(); p != end(); ++p)
        if (p->begin() >= threshold && (!lowest || p->begin() < lowest->begin()))
          lowest = p;
    if (!lowest) {
      // Only when several regions share a begin value.
      print_region(_storage[pass]);
      continue;
    }
    print_region(*lowest);
    if (lowest->begin() == ~0ULL)
      exhausted = true;
    else
      threshold = lowest->begin() + 1;
  }
}

namespace {
Region ram_storage[32];
Region regions_storage[300];
}  // namespace

Region_list ram_list;
Region_list regions_list;

void init_ram_list(uint64_t size_bound) {
  ram_list.init(ram_storage, sizeof(ram_storage) / sizeof(ram_storage[0]), "RAM", size_bound);
}

void init_regions_list() {
  regions_list.init(regions_storage, sizeof(regions_storage) / sizeof(regions_storage[0]),
                    "regions");
}

Region *find_conflict(const Region &r) {
  for (Region *p = regions_list.begin(); p != regions_list.end(); ++p) {
    if (p->name == module_region_name || (p->type == Region::Boot && p->sub_type == 5))
      continue;
    if (p->overlaps(r))
      return p;
  }
  return nullptr;
}

void print_region(const Region &r) {
  rt::printf("  ");
  print_span(r);
  unsigned type = r.type;
  rt::printf(" %s ",
             type < sizeof(type_names) / sizeof(type_names[0]) ? type_names[type] : "?     ");
  if (r.name && r.name[0] == '.')
    rt::printf("%s", r.name + 1);
  else if (r.name)
    print_display_name(r.name, "");
  rt::printf("\n");
}

void print_display_name(const char *cmdline, const char *fallback) {
  if (!cmdline) {
    if (fallback)
      rt::printf("%s", fallback);
    return;
  }
  unsigned length = 0;
  while (cmdline[length] && cmdline[length] != ' ')
    ++length;
  unsigned shown = length < display_name_max ? length : display_name_max;
  rt::printf("%.*s", (int)shown, cmdline + (length - shown));
}

void dump_ram(bool with_total) {
  uint64_t total = 0;
  for (const Region *p = ram_list.begin(); p != ram_list.end(); ++p) {
    rt::printf("  RAM: %016llx - %016llx: %lldkB\n", p->begin(), p->end(),
               (long long)(p->size() / 1024));
    total += p->size();
  }
  if (with_total)
    rt::printf("  Total RAM: %lldMB\n", (long long)(total / mib));
}

// Typed physical memory ranges and the two bounded lists that hold what the
// loader knows about memory: the RAM that exists and what of it is taken.
// All addresses are physical; region ends are inclusive.
#pragma once

#include <stdint.h>

struct Region {
  enum Type : uint8_t { Gap = 0, Kern, Zorbin, Boot, Root, Arch, Ram, Info };

  Region() : _begin(0), _end(0), name(nullptr), type(Gap), sub_type(0), flag(false) {}
  // Checks begin <= end.
  Region(unsigned long long begin, unsigned long long end, const char *name = nullptr,
         Type type = Gap, short sub_type = 0, bool flag = false);
  // [begin, begin + size - 1]; checks size > 0.
  static Region start_size(unsigned long long begin, unsigned long size, const char *name = nullptr,
                           Type type = Gap, short sub_type = 0, bool flag = false);

  unsigned long long begin() const { return _begin; }
  unsigned long long end() const { return _end; }
  // Setters check that begin <= end still holds.
  void begin(unsigned long long b);
  void end(unsigned long long e);
  unsigned long long size() const { return _end - _begin + 1; }

  bool overlaps(const Region &r) const { return _begin <= r._end && r._begin <= _end; }
  bool contains(const Region &r) const { return _begin <= r._begin && r._end <= _end; }

private:
  unsigned long long _begin;
  unsigned long long _end;

public:
  // Not owned. Names beginning with "." are labels; any other name is a
  // module command line. Names are compared by pointer.
  const char *name;
  Type type;
  uint8_t sub_type;
  bool flag;
};

class Region_list {
public:
  static constexpr uint64_t no_bound = ~0ULL;

  // Sets the list up empty over the given storage.
  void init(Region *storage, unsigned capacity, const char *name, uint64_t size_bound = no_bound,
            uint64_t address_bound = no_bound);

  // Applies the address and size bounds (with their messages), then inserts.
  void add(Region r, bool may_overlap = false);
  // Inserts at its place; fatal on overflow and on a forbidden overlap.
  void add_nolimitcheck(Region r, bool may_overlap);
  // Fatal: r, meant for this list, overlaps other; shows both and the list.
  [[noreturn]] void report_overlap(const Region &r, const Region &other);
  // Cuts r out of the first region that contains it whole; false if none.
  bool subtract(const Region &r);
  // First region, in list order, sharing a byte with r / containing r whole;
  // null for none.
  Region *find_overlap(const Region &r);
  Region *find_containing(const Region &r);
  void erase(Region *position);
  // Merges neighbours of equal type, sub-type, name pointer and flag that
  // touch at 4 KiB granularity.
  void merge_adjacent();
  // Lowest address in window, aligned to 2^align_log2, of size free bytes;
  // 0 for none.
  uint64_t find_free_block(const Region &window, uint64_t size, unsigned align_log2);
  // "Regions of list '%s'" and every region in ascending order of begin.
  void dump();

  Region *begin() { return _storage; }
  Region *end() { return _storage + _count; }
  unsigned count() const { return _count; }
  unsigned capacity() const { return _capacity; }
  const char *name() const { return _name; }

  uint64_t size_bound = no_bound;
  uint64_t address_bound = no_bound;
  uint64_t total_size = 0;  // of all regions inserted; never reduced

private:
  Region *_storage = nullptr;
  unsigned _capacity = 0;
  unsigned _count = 0;
  const char *_name = "";
};

extern Region_list ram_list;      // "RAM", 32 regions
extern Region_list regions_list;  // "regions", 300 regions

// Sets up ram_list and regions_list on their static storage.
void init_ram_list(uint64_t size_bound);
void init_regions_list();

// find_overlap on regions_list, passing over module data (regions named by
// the shared ".Module" string) and Boot regions of sub-type 5.
Region *find_conflict(const Region &r);

void print_region(const Region &r);
// The last at most 56 characters of the first word of cmdline; the
// fallback when cmdline is null.
void print_display_name(const char *cmdline, const char *fallback);
// "  RAM: ..." lines of ram_list, and with_total the "  Total RAM" line.
void dump_ram(bool with_total);

// The one name string of every module data region (".Module"); module
// regions are recognised by this pointer.
extern const char module_region_name[];

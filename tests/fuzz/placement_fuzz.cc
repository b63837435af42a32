// Module placement with unpacking: a boot image of plain and compressed
// modules (stored as compression made them, damaged, or as the input gives
// them, announced with any size) lies in the same simulated RAM as the
// module run, anywhere below, above or across it, and arrange_modules moves
// and unpacks them. A finding: a byte changed anywhere except in a range the
// loader announced as a target (a move, an unpacking, a move out of the way)
// or in the records; such a range overlapping a reservation; a module that
// was placed without the bytes the kernel must see; undamaged compressed
// data refused; and every sanitizer report and internal assertion (the
// decompression asserts that it never writes over its own source).
// Input: see support/placement_input.h.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "boot_modules/header.h"
#include "boot_modules/image_format.h"
#include "boot_modules/image_mode.h"
#include "boot_modules/placement.h"
#include "bootimage/image_writer.h"
#include "bootimage/md5.h"
#include "decompress.h"
#include "fakes/compressed.h"
#include "fakes/fake_image.h"
#include "fakes/image_in_memory.h"
#include "fakes/loaded_image_env.h"
#include "fakes/sim_ram.h"
#include "region.h"
#include "support/harness.h"
#include "support/placement_input.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Fuzz::Placement_input;

constexpr uint64_t ram_base = 0x1000000, ram_size = 0x200000;  // 2 MiB
constexpr uint64_t page = 0x1000;

struct Range {
  uint64_t first, end;  // end: first byte past
  bool overlaps(const Range &o) const { return first < o.end && o.first < end; }
};

struct Expected {
  Bytes bytes;          // what the kernel must find once the module is placed
  bool known = true;    // false: damaged data an lz4 block may still accept
  bool intact = false;  // compressed exactly as made, announced with its size
};

// The targets the console announced, in order: module index, range, and
// whether the module was moved out of the way (not placed).
struct Announced {
  unsigned index;
  Range range;
  bool aside;
};
std::vector<Announced> announced(const std::string &out) {
  std::vector<Announced> a;
  for (size_t at = out.find("  "); at != std::string::npos; at = out.find("\n  ", at + 1)) {
    unsigned index;
    unsigned long long s0, s1, first, last;
    const char *line = out.c_str() + at + (out[at] == '\n');
    if (sscanf(line, "  moving module %u { %llx-%llx } -> { %llx-%llx }", &index, &s0, &s1, &first,
               &last) != 5 &&
        sscanf(line, "  unpacking module %u { %llx-%llx } -> { %llx-%llx }", &index, &s0, &s1,
               &first, &last) != 5)
      continue;
    const char *eol = strchr(line, '\n');
    std::string text(line, eol ? eol : line + strlen(line));
    bool aside = text.find("out of the way") != std::string::npos;
    a.push_back({index, {first, (last + 1 + page - 1) & ~(page - 1)}, aside});
  }
  return a;
}

// The image's modules as the input asks, and what the kernel must find of
// each once it is placed.
bootimage::Build_request image_request(const Placement_input &in, std::vector<Expected> *expected) {
  bootimage::Build_request request;
  for (unsigned i = 0; i < in.modules.size(); ++i) {
    const Placement_input::Module &m = in.modules[i];
    bootimage::Module_input mod;
    mod.name = "m" + std::to_string(i);
    mod.cmdline = mod.name;
    Expected e;
    e.bytes = m.bytes;
    if (m.form == 0) {
      mod.data = m.bytes;
    } else {
      Compression a = m.form == 1 ? Compression::Lz4 : Compression::Zstd;
      mod.data = m.as_given ? m.bytes : Fake::compress(a, m.bytes, {1, true, m.form == 3});
      bool flipped = m.flip && !mod.data.empty();
      if (flipped)
        mod.data[(m.flip * 7919u + m.size) % mod.data.size()] ^= m.flip;
      long announced_size = long(m.bytes.size()) + m.size_change;
      mod.packed = bootimage::Module_input::Packed{
          uint64_t(announced_size < 1 ? 1 : announced_size), bootimage::md5_hex(nullptr, 0)};
      mod.attributes.push_back({"compress", compression_name(a)});
      e.intact = !m.as_given && !flipped && m.size_change == 0;
      e.known = e.intact;
      e.bytes.resize(mod.packed->size);
    }
    if (mod.data.empty())
      mod.data.push_back(0);
    request.modules.push_back(mod);
    expected->push_back(e);
  }
  return request;
}

// Moves the payloads up by the gaps the input asks for, last first, and
// their records with them.
void spread_payloads(Fake::Loaded_image_env &env, const Placement_input &in, uint64_t records,
                     uint64_t gaps) {
  uint64_t delta = gaps;
  for (unsigned i = in.modules.size(); i-- > 0;) {
    uint8_t *rec = env.ram.ptr(records + Boot_image::Modinfo_record::record_size * i);
    Boot_image::Record_view r(rec, reinterpret_cast<uint64_t>(rec));
    memmove(env.ram.ptr(r.start() + delta), env.ram.ptr(r.start()), r.size());
    Le::store(rec, Boot_image::Modinfo_record::start_offset, r.start_offset_for(r.start() + delta));
    delta -= in.modules[i].gap_pages * page;
  }
}

// The loader's steps up to the module run: its reservations (what the run
// must keep clear of) go to reserved, RAM as it was before the moves to
// before. False when the loader stopped.
bool run_placement(Fuzz::Harness &harness, Fake::Loaded_image_env &env, const Placement_input &in,
                   uint64_t image, std::vector<Range> *reserved, Bytes *before) {
  Fake::Image_state &state = Fake::Image_state::get();
  uint64_t module_address = ram_base + uint64_t(in.address_step) * 0x1000;
  return harness.run([&] {
    init_modules_infos();
    ram_list.add(Region::start_size(ram_base, ram_size, ".ram", Region::Ram));
    uint64_t loader_end = Le::load(state.info_block, Boot_image::Image_info::loader_end);
    regions_list.add(Region(image, loader_end - 1, ".bootstrap", Region::Boot));
    env.provider.reserve_regions();
    if (in.reserved_pages) {
      uint64_t first = ram_base + uint64_t(in.reserved_page) * page * 2;
      Region target =
          Region::start_size(first, uint64_t(in.reserved_pages) * page, ".target", Region::Kern);
      if (!find_conflict(target))
        regions_list.add(target);
    }
    for (const Region &r : regions_list)
      if (r.name != module_region_name)
        reserved->push_back({r.begin(), r.end() + 1});
    memcpy(before->data(), env.ram.ptr(ram_base), ram_size);
    arrange_modules(env.provider, module_address);
  });
}

// No target over a reservation, and no byte changed outside the targets and
// the record table.
void check_writes(Fake::Loaded_image_env &env, const std::vector<Announced> &targets,
                  const std::vector<Range> &reserved, const Range &record_table,
                  const Bytes &before, const std::string &out) {
  for (const Announced &t : targets)
    for (const Range &r : reserved)
      if (t.range.overlaps(r))
        Fuzz::finding("a target overlaps a reservation", out);
  auto allowed_range = [&](uint64_t first, uint64_t end) {
    if (record_table.first <= first && end <= record_table.end)
      return true;
    for (const Announced &t : targets)
      if (t.range.first <= first && end <= t.range.end)
        return true;
    return false;
  };
  for (uint64_t a = ram_base; a < ram_base + ram_size; a += page) {
    if (allowed_range(a, a + page) || memcmp(env.ram.ptr(a), &before[a - ram_base], page) == 0)
      continue;
    for (uint64_t b = a; b < a + page; ++b) {
      if (*env.ram.ptr(b) == before[b - ram_base])
        continue;
      if (!allowed_range(b, b + 1)) {
        char where[64];
        snprintf(where, sizeof where, "byte %llx changed outside every announced target",
                 static_cast<unsigned long long>(b));
        Fuzz::finding(where, out);
      }
    }
  }
}

// Placed modules hold what the kernel must see; the one that stopped the
// boot (the last unpacking, when the stop came from it) is left out.
void check_placed(Fake::Loaded_image_env &env, const std::vector<Announced> &targets,
                  const std::vector<Expected> &expected, bool completed, const std::string &out) {
  bool stopped_unpacking =
      !completed && out.find("compressed data is corrupt") != std::string::npos;
  for (size_t k = 0; k < targets.size(); ++k) {
    const Announced &t = targets[k];
    if (t.aside || (stopped_unpacking && k + 1 == targets.size()))
      continue;
    const Expected &e = expected[t.index];
    if (e.known && memcmp(env.ram.ptr(t.range.first), e.bytes.data(), e.bytes.size()) != 0)
      Fuzz::finding("module " + std::to_string(t.index) + " placed with other bytes", out);
  }
  if (stopped_unpacking) {
    unsigned failed = targets.back().index;
    if (expected[failed].intact)
      Fuzz::finding("undamaged compressed data refused", out);
  }
  if (completed)
    for (unsigned i = 0; i < expected.size(); ++i) {
      Module_view v = env.provider.module_view(i, 1);
      if (v.compressed || v.end - v.start != expected[i].bytes.size())
        Fuzz::finding("module " + std::to_string(i) + " not placed as the kernel sees it", out);
      if (expected[i].known &&
          memcmp(env.ram.ptr(v.start), expected[i].bytes.data(), expected[i].bytes.size()) != 0)
        Fuzz::finding("module " + std::to_string(i) + " ended with other bytes", out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Fake::Loaded_image_env env({ram_base, ram_size, ram_base});
  static Fuzz::Harness harness;
  static Bytes before(ram_size);
  Placement_input in = Placement_input::decode(data, size);

  std::vector<Expected> expected;
  bootimage::Built_image img = Fake::write_image(nullptr, image_request(in, &expected));

  // The image somewhere in RAM, its payloads spread by the gaps asked for.
  uint64_t gaps = 0;
  for (const auto &m : in.modules)
    gaps += m.gap_pages * page;
  uint64_t image = ram_base + uint64_t(in.image_step) * 0x2000;
  if (image + img.bytes.size() + gaps > ram_base + ram_size)
    return -1;
  env.reset();
  memset(env.ram.ptr(ram_base), 0x5a, ram_size);
  env.place(img, image);
  const uint64_t records = image + img.header_address + Boot_image::Modinfo_header::size;
  spread_payloads(env, in, records, gaps);
  Fake::Image_state::get().size = img.bytes.size() + gaps;

  std::vector<Range> reserved;
  bool completed = run_placement(harness, env, in, image, &reserved, &before);
  if (reserved.empty())
    return 0;  // stopped before anything could move

  const std::string &out = harness.output();
  std::vector<Announced> targets = announced(out);
  const Range record_table{records,
                           records + Boot_image::Modinfo_record::record_size * in.modules.size()};
  check_writes(env, targets, reserved, record_table, before, out);
  check_placed(env, targets, expected, completed, out);
  return 0;
}

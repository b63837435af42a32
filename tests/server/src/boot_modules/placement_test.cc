#include "boot_modules/placement.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>

#include "boot_modules/free_ram.h"
#include "boot_modules/image_format.h"
#include "bootimage/module_compression.h"
#include "fakes/boot_image_fixture.h"
#include "fakes/fixed_starts.h"
#include "written_ranges.h"

using namespace boot_image_test;
using namespace Boot_image;

namespace {

using Placement_test = Boot_image_test;

std::string move_line(unsigned i, uint64_t from, uint64_t to, uint64_t size) {
  char b[160];
  snprintf(b, sizeof b, "  moving module %02u { %lx-%lx } -> { %lx-%lx } [%ld]\n", i, from,
           from + size - 1, to, to + size - 1, static_cast<long>(size));
  return b;
}

unsigned count_regions(const char *name, Region::Type type) {
  unsigned n = 0;
  for (const Region &r : regions_list)
    n += r.name == name && r.type == type;
  return n;
}

// Moves the payloads of the placed image up by delta, highest first, so
// that the pages right below the first one are free.
void shift_payloads(Boot_image_test &t, uint64_t delta) {
  for (unsigned i = 4; i-- > 0;)
    t.move_stored(i, t.original_start(i) + delta);
  Fake::Image_state::get().size += delta;  // the image grows with them
}

struct Arrange_case {
  const char *what;
  uint64_t base;
  // The module address, given the modules' present starts.
  std::function<uint64_t(const std::vector<uint64_t> &)> module_address;
  std::function<uint64_t(const std::vector<uint64_t> &)> dest;
  std::vector<unsigned> move_order;                         // indices in the order they are moved
  std::function<void(Placement_test &)> prepare = nullptr;  // before start-up
};

// Every arrangement ends the same way: the modules back to back from dest in
// address order, intact, their pages' tails zero, one Root region each, and
// the move lines in the order that keeps unmoved modules safe.
TEST_F(Placement_test, ArrangesModulesIntoOneRun) {
  auto first_start = [](const std::vector<uint64_t> &s) { return s[0]; };
  // clang-format off
  const Arrange_case cases[] = {
      {"all down (K = 0)", image_base, [](auto &) { return 0x1100000; },
       [](auto &) { return 0x1100000; }, {0, 1, 2, 3}},
      {"all up (K = n)", 0x1200000, [](auto &) { return 0x2000000; },
       [](auto &) { return 0x2000000; }, {3, 2, 1, 0}},
      {"down by a page, overlapping", image_base, [](auto &s) { return s[0] - 0x1000; },
       [](auto &s) { return s[0] - 0x1000; }, {0, 1, 2, 3},
       [](Placement_test &t) { shift_payloads(t, 0x2000); }},
      {"up by a page, overlapping", image_base, [](auto &s) { return s[0] + 0x1000; },
       [](auto &s) { return s[0] + 0x1000; }, {3, 2, 1, 0}},
      {"already in place", image_base, first_start, first_start, {}},
      {"unaligned module address", image_base, [](auto &) { return 0x1100123; },
       [](auto &) { return 0x1101000; }, {0, 1, 2, 3}},
      {"run above a reserved area", image_base, [](auto &) { return 0x1100000; },
       [](auto &) { return 0x1181000; }, {0, 1, 2, 3},
       [](Placement_test &) {
         regions_list.add(Region(0x1100000, 0x1180fff, ".kernel", Region::Kern));
       }},
      // Module 3 lies far above the others: 0 to 2 move up, 3 moves down.
      {"up and down (0 < K < n)", image_base, [](auto &s) { return s[0] + 0x1000; },
       [](auto &s) { return s[0] + 0x1000; }, {2, 1, 0, 3},
       [](Placement_test &t) {
         uint64_t far = t.base + 0x100000;
         ASSERT_EQ(t.stored_size(3), 0x1001u);
         t.move_stored(3, far);
         Fake::Image_state::get().size = far + 0x1001 - t.base;  // the image reaches that far
       }},
      // Module 2's target is its own start: 1 and 0 move up (highest first),
      // 2 stays without a move, 3 moves down.
      {"one at its own start among the up-movers", image_base,
       [](auto &s) { return s[0] + 0x1000; }, [](auto &s) { return s[0] + 0x1000; }, {1, 0, 3},
       [](Placement_test &t) {
         t.move_stored(3, t.base + 0x100000);
         t.move_stored(2, t.original_start(2) + 0x1000);
         Fake::Image_state::get().size = 0x100000 + 0x1001;
       }},
  };
  // clang-format on
  for (const Arrange_case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    capture.console.text.clear();
    platform.to_virt_calls.clear();
    auto mods = four_modules();
    place(request(mods), c.base);
    if (c.prepare)
      c.prepare(*this);
    start();

    std::vector<uint64_t> sources, sizes, targets;
    for (unsigned i = 0; i < 4; ++i) {
      Module_view v = provider.module_view(i, 0);
      sources.push_back(v.start);
      sizes.push_back(v.end - v.start);
    }
    uint64_t dest = c.dest(sources), address = c.module_address(sources);
    for (unsigned i = 0; i < 4; ++i)
      targets.push_back(i ? targets[i - 1] + Page::round_up(sizes[i - 1]) : dest);
    // Dirty the page tails behind the targets (where no module data lies),
    // so that the zero fill shows.
    for (unsigned i = 0; i < 4; ++i) {
      uint64_t tail = targets[i] + sizes[i], tail_end = targets[i] + Page::round_up(sizes[i]);
      bool holds_data = false;
      for (unsigned j = 0; j < 4; ++j)
        holds_data |= tail < sources[j] + sizes[j] && sources[j] < tail_end;
      if (targets[i] != sources[i] && !holds_data)
        ram.fill(tail, 0xaa, tail_end - tail);
    }

    arrange_modules(provider, address);

    char head[80];
    snprintf(head, sizeof head, "  Moving up to 4 modules behind %lx\n", address);
    std::string expected = head;
    std::vector<uint64_t> expected_virt;
    for (unsigned i : c.move_order) {
      expected += move_line(i, sources[i], targets[i], sizes[i]);
      expected_virt.insert(expected_virt.end(), {targets[i], sources[i]});
    }
    EXPECT_EQ(output(), expected);
    EXPECT_EQ(platform.to_virt_calls, expected_virt);
    for (unsigned i = 0; i < 4; ++i) {
      Module_view v = provider.module_view(i, 1);
      EXPECT_EQ(v.start, targets[i]) << i;
      EXPECT_EQ(v.end, targets[i] + sizes[i]) << i;
      EXPECT_EQ(memcmp(ram.ptr(v.start), mods[i].data.data(), sizes[i]), 0) << i;
      if (targets[i] != sources[i]) {
        for (uint64_t a = v.end; a < Page::round_up(v.end); ++a)
          ASSERT_EQ(*ram.ptr(a), 0) << i << " at " << std::hex << a;
      }
    }
    EXPECT_EQ(count_regions(module_region_name, Region::Boot), 0u);
    EXPECT_EQ(count_regions(module_region_name, Region::Root), 4u);
    for (const Region &r : regions_list) {
      if (r.name == module_region_name) {
        EXPECT_EQ(r.sub_type, 0);
      }
    }
  }
}

// Text-like bytes that compress several times over.
std::vector<uint8_t> text_bytes(size_t size, uint8_t seed) {
  static const char *const words[] = {"module ", "kernel ", "page ", "0x1000 ", "run\n", "map "};
  std::vector<uint8_t> d;
  for (size_t i = 0; d.size() < size; ++i) {
    const char *w = words[(i * 7 + seed + (i >> 5)) % 6];
    d.insert(d.end(), w, w + strlen(w));
  }
  d.resize(size);
  return d;
}

struct Mix_case {
  const char *what;
  const char *compress[4];  // per module: an algorithm or null (plain)
  // The module address, given the modules' present starts.
  std::function<uint64_t(const std::vector<uint64_t> &)> module_address;
  std::function<void(Placement_test &)> prepare;
  bool moves_aside;  // a source in the run's way is copied out of it first
};

// Compressed modules grow when they are unpacked, so their targets may
// reach over sources that have not moved yet, or over their own stored
// bytes. Whatever the mix and direction, every module ends in the run with
// the bytes the kernel sees, and nothing outside the run changes except
// where a source was moved out of the way.
TEST_F(Placement_test, CompressedAndPlainModulesMoveUpAndDownIntoOneRun) {
  auto below_first = [](const std::vector<uint64_t> &s) { return s[0] - 0x1000; };
  auto above_first = [](const std::vector<uint64_t> &s) { return s[0] + 0x1000; };
  auto at_first = [](const std::vector<uint64_t> &s) { return s[0]; };
  auto far_below = [](const std::vector<uint64_t> &) { return uint64_t(0x1100000); };
  auto room_below = [](Placement_test &t) { shift_payloads(t, 0x3000); };
  const Mix_case cases[] = {
      {"all down, apart", {"zstd", nullptr, "lz4", "zstd"}, far_below, nullptr, false},
      // Module 1 grows over module 2's bytes, which move first; module 3's
      // target covers its own bytes.
      {"down by a page, growing into waiting sources",
       {nullptr, "zstd", nullptr, "lz4"},
       below_first,
       room_below,
       true},
      {"down, every one compressed", {"lz4", "zstd", "lz4", "zstd"}, below_first, room_below, true},
      {"up by a page, plain ones wait for the grown",
       {"zstd", nullptr, "zstd", nullptr},
       above_first,
       nullptr,
       false},
      {"a compressed module whose target covers its own bytes",
       {"zstd", nullptr, nullptr, nullptr},
       at_first,
       nullptr,
       true},
      {"all compressed at their own place",
       {"zstd", "lz4", "zstd", "lz4"},
       at_first,
       nullptr,
       true},
      {"plain only, unchanged order",
       {nullptr, nullptr, nullptr, nullptr},
       above_first,
       nullptr,
       false},
  };
  for (const Mix_case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    capture.console.text.clear();
    auto mods = boot_trio();
    mods.push_back(module(Module_kind::Other, "data.bin", text_bytes(0x6001, 5)));
    for (auto &m : mods)
      m.data = text_bytes(m.data.size(), m.data[0]);  // compressible, ELF or not
    std::vector<std::vector<uint8_t>> originals;
    for (unsigned i = 0; i < 4; ++i) {
      originals.push_back(mods[i].data);
      if (c.compress[i])
        mods[i].attributes.push_back({"compress", c.compress[i]});
    }
    bootimage::Build_request req = request(mods);
    bootimage::compress_modules(req, nullptr);
    for (unsigned i = 0; i < 4; ++i)
      ASSERT_EQ(req.modules[i].packed.has_value(), c.compress[i] != nullptr) << i;
    place(req, image_base);
    if (c.prepare)
      c.prepare(*this);
    start();

    std::vector<uint64_t> sources;
    uint64_t total = 0;
    for (unsigned i = 0; i < 4; ++i) {
      sources.push_back(provider.module_view(i, 0).start);
      total += Page::round_up(originals[i].size());
    }
    uint64_t address = c.module_address(sources);
    std::vector<uint8_t> before(ram.ptr(ram_base), ram.ptr(ram_base) + ram_size);

    arrange_modules(provider, address);

    std::string out = output();
    EXPECT_EQ(out.find("out of the way") != std::string::npos, c.moves_aside) << out;
    // The run, the records (their start offsets), and what was moved aside.
    std::vector<std::pair<uint64_t, uint64_t>> changeable = {
        {address, address + total}, {base + record_address(0), base + record_address(4)}};
    for (size_t at = out.find("-> { "); at != std::string::npos; at = out.find("-> { ", at + 1)) {
      unsigned long long first, last;
      ASSERT_EQ(sscanf(out.c_str() + at, "-> { %llx-%llx", &first, &last), 2);
      size_t eol = out.find('\n', at);
      if (out.compare(eol - 14, 14, "out of the way") == 0)
        changeable.push_back({first, Page::round_up(last + 1)});
    }
    uint64_t next = address;
    std::vector<std::pair<uint64_t, unsigned>> by_start;
    for (unsigned i = 0; i < 4; ++i) {
      Module_view v = provider.module_view(i, 1);
      EXPECT_FALSE(v.compressed) << i;
      ASSERT_EQ(v.end - v.start, originals[i].size()) << i;
      EXPECT_EQ(memcmp(ram.ptr(v.start), originals[i].data(), originals[i].size()), 0) << i;
      for (uint64_t a = v.end; a < Page::round_up(v.end); ++a)
        ASSERT_EQ(*ram.ptr(a), 0) << i;
      by_start.push_back({v.start, i});
    }
    // Every moved or unpacked module is cleaned up to the end of its last
    // page (the zero tail too) and reserved up to its last byte.
    auto written = [](uint64_t first, uint64_t last) {
      for (const Written_ranges::Range &w : written_for_kernel)
        if (w.first <= first && last <= w.last)
          return true;
      return false;
    };
    for (unsigned i = 0; i < 4; ++i) {
      Module_view v = provider.module_view(i, 1);
      if (v.start != sources[i]) {
        EXPECT_TRUE(written(v.start, Page::round_up(v.end) - 1)) << i;
      }
      const Region *r = regions_list.find_overlap(Region(v.end - 1, v.end - 1));
      ASSERT_NE(r, nullptr) << i;
      EXPECT_EQ(r->name, module_region_name) << i;
      EXPECT_LE(r->begin(), v.start) << i;
    }
    std::sort(by_start.begin(), by_start.end());
    for (auto [start, i] : by_start) {  // the run keeps the sources' order
      EXPECT_EQ(start, next) << i;
      next += Page::round_up(originals[i].size());
    }
    EXPECT_EQ(count_regions(module_region_name, Region::Root), 4u);
    for (uint64_t a = ram_base; a < ram_base + ram_size; ++a) {
      if (a % 0x1000 == 0 && memcmp(ram.ptr(a), &before[a - ram_base], 0x1000) == 0) {
        a += 0xfff;
        continue;
      }
      if (*ram.ptr(a) == before[a - ram_base])
        continue;
      bool allowed = false;
      for (auto [first, end] : changeable)
        allowed |= first <= a && a < end;
      ASSERT_TRUE(allowed) << std::hex << a << "\n" << out;
    }
  }
}

// A compressed module must be copied out of the run's way, and the lowest
// free RAM outside the run holds the bytes of a module that waits for it
// (its target covers the compressed module's stored bytes): the copy goes
// past them, and every module arrives intact.
TEST_F(Placement_test, CopyOutOfTheWaySkipsAWaitingModulesBytes) {
  auto mods = boot_trio();
  Fake::Bytes half_random(0x4000, 0);
  uint32_t lcg = 12345;
  for (size_t i = 1; i < half_random.size(); i += 2) {  // every other byte random
    lcg = lcg * 1103515245 + 12345;
    half_random[i] = static_cast<uint8_t>(lcg >> 24);
  }
  mods[2].data = half_random;
  mods[2].attributes.push_back({"compress", "zstd"});
  mods.push_back(module(Module_kind::Other, "waiting.bin", pattern(0x3001, 0x33)));
  const std::vector<Fake::Bytes> originals = {mods[0].data, mods[1].data, mods[2].data,
                                              mods[3].data};
  bootimage::Build_request req = request(mods);
  bootimage::compress_modules(req, nullptr);
  ASSERT_TRUE(req.modules[2].packed.has_value());
  place(req, image_base);

  // The run starts at module 0: 0 and 1 stay, then module 2's four pages,
  // then module 3's four. Module 3's bytes go to the run's end, module 2's
  // stored bytes to its target's last page, reaching into module 3's target.
  const uint64_t s0 = original_start(0);
  ASSERT_EQ(original_start(1), s0 + 0x2000);
  const uint64_t stored = stored_size(2);
  ASSERT_GT(stored, 0x1000u);
  ASSERT_LT(stored, 0x4000u);
  const uint64_t run_end = s0 + 0xb000, x_source = s0 + 0x6000;
  ASSERT_EQ(stored_size(3), 0x3001u);
  move_stored(3, run_end);
  move_stored(2, x_source);
  Fake::Image_state::get().size = run_end + 0x3001 - base;
  start();
  regions_list.add(Region(ram_base, image_base - 1, ".taken", Region::Arch));

  arrange_modules(provider, s0);

  const std::string out = output();
  char aside[120];
  snprintf(aside, sizeof aside, "  moving module 02 { %lx-%lx } -> { %lx-", x_source,
           x_source + stored - 1, Page::round_up(run_end + 0x3001));
  EXPECT_NE(out.find(aside), std::string::npos) << "past module 3's bytes:\n" << out;
  for (unsigned i = 0; i < 4; ++i) {
    Module_view v = provider.module_view(i, 1);
    ASSERT_EQ(v.end - v.start, originals[i].size()) << i;
    EXPECT_EQ(memcmp(ram.ptr(v.start), originals[i].data(), originals[i].size()), 0) << i << "\n"
                                                                                     << out;
  }
  EXPECT_EQ(provider.module_view(3, 1).start, s0 + 0x7000);
}

// A compressed module whose target ends exactly where a waiting module's
// stored bytes begin is safe to unpack: it goes first, straight from where
// it is stored, and only the module that covers its own bytes is moved
// aside.
TEST_F(Placement_test, TargetEndingAtAWaitingSourceNeedsNoCopy) {
  auto mods = boot_trio();
  mods.push_back(module(Module_kind::Other, "data.bin", text_bytes(0x6001, 5)));
  for (auto &m : mods)
    m.data = text_bytes(m.data.size(), m.data[0]);
  mods[2].attributes.push_back({"compress", "zstd"});
  mods[3].attributes.push_back({"compress", "zstd"});
  const std::vector<Fake::Bytes> originals = {mods[0].data, mods[1].data, mods[2].data,
                                              mods[3].data};
  bootimage::Build_request req = request(mods);
  bootimage::compress_modules(req, nullptr);
  place(req, image_base);
  // Run from s0 + 0x1000: 0 and 1 move up a page, module 2 unpacks to
  // [s0 + 0x4000, s0 + 0x7000), module 3 to s0 + 0x7000, where its stored
  // bytes are put.
  const uint64_t s0 = original_start(0), s2 = original_start(2);
  ASSERT_EQ(s2, s0 + 0x3000);
  ASSERT_EQ(original_start(3), s0 + 0x4000);
  const uint64_t stored = stored_size(3);
  move_stored(3, s0 + 0x7000);
  Fake::Image_state &image = Fake::Image_state::get();
  image.size = std::max<uint64_t>(image.size, s0 + 0x7000 + stored - base);
  start();

  arrange_modules(provider, s0 + 0x1000);

  const std::string out = output();
  const size_t first_move = out.find('\n') + 1;
  char unpack[80];
  snprintf(unpack, sizeof unpack, "  unpacking module 02 { %lx-", s2);
  EXPECT_EQ(out.find(unpack), first_move) << out;
  EXPECT_EQ(out.find("module 02 {", first_move + strlen(unpack)), std::string::npos)
      << "moved once:\n"
      << out;
  EXPECT_NE(out.find("  moving module 03 {"), std::string::npos) << out;
  for (unsigned i = 0; i < 4; ++i) {
    Module_view v = provider.module_view(i, 1);
    ASSERT_EQ(v.end - v.start, originals[i].size()) << i;
    EXPECT_EQ(memcmp(ram.ptr(v.start), originals[i].data(), originals[i].size()), 0) << i;
  }
}

TEST_F(Placement_test, SortOrderKeepsIndexOrderForEqualStarts) {
  Fake::Fixed_starts p({0x5000, 0x3000, 0x5000, 0x1000, 0x3000, 0x9000});
  for (unsigned i = 0; i < 6; ++i)
    sort_insert(i, p);
  EXPECT_EQ(std::vector<uint16_t>(module_sort_order.index, module_sort_order.index + 6),
            (std::vector<uint16_t>{3, 1, 4, 0, 2, 5}));
}

TEST_F(Placement_test, SortOrderHoldsAtMost256Modules) {
  Fake::Fixed_starts p(std::vector<uint64_t>(257, 0x1000));
  for (unsigned i = 0; i < 256; ++i)
    sort_insert(i, p);
  EXPECT_EQ(output(), "");
  EXPECT_THROW(sort_insert(256, p), Fake::Rebooted);
  EXPECT_EQ(output(), "too much modules for module sorter\n" + reboot_prompt_text);
}

TEST_F(Placement_test, FindFreeRam) {
  struct Case {
    const char *what;
    std::vector<Region> ram, taken;
    uint64_t size, min, max;
    unsigned align;
    uint64_t expected;
  };
  const uint64_t top = ~0ull;
  const Case cases[] = {
      {"minimum 0 never yields 0", {Region(0, 0xfffff)}, {}, 0x1000, 0, top, 12, 0x1000},
      {"byte alignment starts at 8", {Region(0, 0xfffff)}, {}, 0x10, 0, top, 0, 8},
      {"past a reserved region",
       {Region(0, 0xfffff)},
       {Region(0, 0x1fff), Region(0x3000, 0x3fff)},
       0x3000,
       0,
       top,
       12,
       0x4000},
      {"next RAM region when the first is full",
       {Region(0x10000, 0x1ffff), Region(0x40000, 0x7ffff)},
       {Region(0x10000, 0x1ffff)},
       0x2000,
       0,
       top,
       12,
       0x40000},
      {"minimum inside a RAM region",
       {Region(0x10000, 0x7ffff)},
       {},
       0x1000,
       0x12345,
       top,
       12,
       0x13000},
      {"RAM region ending at the minimum is skipped",
       {Region(0x10000, 0x12345), Region(0x20000, 0x2ffff)},
       {},
       0x10,
       0x12345,
       top,
       4,
       0x20000},
      {"maximum cuts the window", {Region(0x10000, 0x7ffff)}, {}, 0x2000, 0, 0x10fff, 12, 0},
      {"too large for every region",
       {Region(0x10000, 0x1ffff), Region(0x30000, 0x3ffff)},
       {},
       0x10001,
       0,
       top,
       12,
       0},
      {"2 MiB alignment", {Region(0x100000, 0x7fffff)}, {}, 0x1000, 0, top, 21, 0x200000},
  };
  for (const Case &c : cases) {
    SetUp();
    for (const Region &r : c.ram)
      ram_list.add(r);
    for (const Region &r : c.taken)
      regions_list.add(r);
    EXPECT_EQ(find_free_ram(c.size, c.min, c.max, c.align), c.expected) << c.what;
  }
}

TEST_F(Placement_test, NoFreeRunStopsWithBothLists) {
  load(request(four_modules()));
  EXPECT_THROW(arrange_modules(provider, 0x8ffd000), Fake::Rebooted);
  std::string out = output();
  const std::string fatal =
      "  Moving up to 4 modules behind 8ffd000\n"
      "fatal: could not find free RAM region for modules\n"
      "       need 8000 bytes above 8ffd000\n"
      "Regions of list 'RAM'\n";
  EXPECT_EQ(out.substr(0, fatal.size()), fatal);
  size_t regions = out.find("Regions of list 'regions'\n");
  EXPECT_NE(regions, std::string::npos) << out;
  EXPECT_NE(out.find("bootstrap\n", regions), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - reboot_prompt_text.size()), reboot_prompt_text);
  EXPECT_EQ(provider.module_view(0, 0).start, original_start(0));  // nothing moved
}

// A target reaching past the end of RAM stops the move before a byte is
// written, for a plain module's copy and for a compressed module's unpacking.
TEST_F(Placement_test, TargetOutsideRamStops) {
  constexpr uint64_t target = ram_base + ram_size - 0x1000;
  struct Case {
    const char *what;
    bool compressed;
  } cases[] = {{"plain", false}, {"compressed", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    capture.console.text.clear();
    auto mods = four_modules();
    mods[1].data = text_bytes(0x3000, 7);
    if (c.compressed)
      mods[1].attributes.push_back({"compress", "zstd"});
    bootimage::Build_request req = request(mods);
    bootimage::compress_modules(req, nullptr);
    load(req);
    ram.fill(target, 0xcc, 0x1000);
    uint64_t src = original_start(1);
    if (c.compressed) {
      EXPECT_THROW(provider.unpack_module(1, target), Fake::Rebooted);
      EXPECT_NE(output().find("  unpacking module 01 {"), std::string::npos) << output();
    } else {
      EXPECT_THROW(copy_module(1, target, src, 0x3000), Fake::Rebooted);
      EXPECT_EQ(output().find(move_line(1, src, target, 0x3000)), 0u) << output();
    }
    EXPECT_NE(output().find("Panic: Would move outside of RAM\n" + reboot_prompt_text),
              std::string::npos)
        << output();
    for (uint64_t a = target; a < target + 0x1000; ++a)
      ASSERT_EQ(*ram.ptr(a), 0xcc) << std::hex << a << ": written";
  }
}

TEST_F(Placement_test, TargetOverlappingAReservedRegionStops) {
  load(request(four_modules()));
  uint64_t src = original_start(1);
  std::vector<uint8_t> before(ram.ptr(image_base + 0x1000), ram.ptr(image_base + 0x1800));
  EXPECT_THROW(copy_module(1, image_base + 0x1000, src, 0x800), Fake::Rebooted);
  std::string out = output();
  const std::string expected = move_line(1, src, image_base + 0x1000, 0x800) +
                               "ERROR: module target [0x4001000-0x40017ff) overlaps\n"
                               "    [  4000000,   40023ff] {     2400} Boot   bootstrap\n"
                               "Regions of list 'regions'\n";
  EXPECT_EQ(out.substr(0, expected.size()), expected);
  EXPECT_EQ(out.substr(out.size() - reboot_prompt_text.size() - 19),
            "cannot move module\n" + reboot_prompt_text);
  EXPECT_EQ(std::vector<uint8_t>(ram.ptr(image_base + 0x1000), ram.ptr(image_base + 0x1800)),
            before);
}

}  // namespace

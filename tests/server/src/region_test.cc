/*
 * Checks the region list by filling it with small address ranges and comparing the slots, the
 * return values and the exact console text with literal expectations. A region carries inclusive
 * begin and end addresses, so 0x1000 to 0x1fff is 0x1000 bytes. The fixture supplies a fake
 * platform, a console recorder and a list over its own slot array. Errors that stop the program
 * arrive as a thrown Fake::Rebooted, after which the printed report and the list can still be
 * examined. Tests that use the shared regions_list or ram_list first run its init function, since
 * those objects outlive a single test. Table-driven tests init the list again for each row and,
 * where rows print, clear the recorded text.
 */
#include "region.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/recording_console.h"
#include "fakes/test_platform.h"
#include "uefi/output.h"

namespace {

using Span = std::pair<uint64_t, uint64_t>;
using Spans = std::vector<Span>;

constexpr uint64_t MiB = 1ULL << 20;
// The highest 64-bit address. Since ends are inclusive, a region may end here, but adding one to
// it wraps to zero.
constexpr uint64_t top = ~0ULL;
using Fake::reboot_prompt_text;

// Copies the regions in slot order, not sorted by address, so a comparison with the result also
// checks where add placed each region.
Spans spans(Region_list &list) {
  Spans out;
  for (const Region *p = list.begin(); p != list.end(); ++p)
    out.emplace_back(p->begin(), p->end());
  return out;
}

// A fatal error unwinds to the test through the platform's reboot; the
// console records everything that was printed.
class Region_test : public ::testing::Test {
protected:
  std::string output() { return capture.printed(); }
  // The output begins with a forbidden overlap's report in the list
  // "regions": the new region and the stored one, as print_region shows them.
  void expect_overlap_report(const std::string &new_region, const std::string &stored) {
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the output has this prefix. The text after it, such as the dump of the list, is left
    // unchecked. The caller must clear earlier output first.
    EXPECT_EQ(output().rfind("  New region for list regions:\t    " + new_region + "\n" +
                                 "  overlaps with:         \t    " + stored + "\n",
                             0),
              0u)
        << output();
  }

  Fake::Test_platform platform;
  // Takes the address of platform, so it must be declared after it: members are built in this
  // order and destroyed in reverse, which keeps the platform alive as long as the scope.
  Fake::Platform_scope scope{&platform};
  Fake::Console_capture capture;
  // The slots handed to list.init; the array is declared before the list, so it also outlives it.
  Region storage[16];
  Region_list list;
};

// --- Region checks -------------------------------------------------------

struct Assertion_case {
  const char *what;
  std::function<void()> code;
  // Only the assertion line itself; the loop appends the text that follows every such failure,
  // ending with the reboot prompt.
  std::string report;
};

// The reports are compared literally, including the line number and the function signature inside
// them, so the code under test has to keep these strings fixed. In the second case the end would
// be top - 0xfff + 0x1001 - 1, which wraps to 0 and lies below the begin, so the constructor's own
// check catches it. A size of zero is stopped earlier, by the check in start_size.
TEST_F(Region_test, BrokenInvariantsReportTheirFixedAssertionTexts) {
  const std::string ctor =
      "pkg/bootstrap/server/src/region:71: Region::Region(long long unsigned int, long long "
      "unsigned int, const char*, Type, short int, bool): Assertion `_begin <= _end' failed.\n";
  const Assertion_case cases[] = {
      {"begin after end", [] { Region(0x2000, 0x1fff); }, ctor},
      {"start_size passing the top", [] { Region::start_size(top - 0xfff, 0x1001); }, ctor},
      {"empty start_size", [] { Region::start_size(0x1000, 0); },
       "pkg/bootstrap/server/src/region:100: static Region Region::start_size(long long "
       "unsigned int, long unsigned int, const char*, Type, short int, bool): Assertion `size "
       "> 0' failed.\n"},
      {"begin setter",
       [] {
         // A valid region first, so that the setter and not the constructor raises the assertion:
         // the new begin 0x2000 is one past the end 0x1fff.
         Region r(0x1000, 0x1fff);
         r.begin(0x2000);
       },
       "pkg/bootstrap/server/src/region:163: void Region::begin(long long unsigned int): "
       "Assertion `_begin <= _end' failed.\n"},
      {"end setter",
       [] {
         Region r(0x1000, 0x1fff);
         // An end of 0xfff is one below the begin 0x1000, the smallest step that breaks the
         // invariant.
         r.end(0xfff);
       },
       "pkg/bootstrap/server/src/region:170: void Region::end(long long unsigned int): "
       "Assertion `_begin <= _end' failed.\n"},
  };
  for (const Assertion_case &c : cases) {
    // The recorder accumulates text, so without this the second case would be compared with two
    // reports.
    capture.console.text.clear();
    EXPECT_THROW(c.code(), Fake::Rebooted) << c.what;
    EXPECT_EQ(output(), c.report + "Assertion\n" + reboot_prompt_text) << c.what;
  }
}

TEST_F(Region_test, StartSizeReachingTheTopIsValid) {
  // The end is top - 0xfff + 0x1000 - 1, exactly top, with no wrap. One more byte gives the
  // failing case in the assertion table above.
  Region r = Region::start_size(top - 0xfff, 0x1000, ".x", Region::Arch, 7, true);
  EXPECT_EQ(r.begin(), top - 0xfff);
  EXPECT_EQ(r.end(), top);
  EXPECT_EQ(r.type, Region::Arch);
  EXPECT_EQ(r.sub_type, 7);
  EXPECT_TRUE(r.flag);
}

// --- insertion -------------------------------------------------------------

TEST_F(Region_test, InsertionKeepsAddressOrder) {
  list.init(storage, 16, "regions");
  list.add(Region(0x1000, 0x1fff));
  list.add(Region(0x3000, 0x3fff));
  // Added last but lying between the other two, so it has to move the region at 0x3000 up one
  // slot.
  list.add(Region(0x2000, 0x2fff));
  EXPECT_EQ(spans(list), (Spans{{0x1000, 0x1fff}, {0x2000, 0x2fff}, {0x3000, 0x3fff}}));
  // Three regions of 0x1000 bytes each; the total counts bytes, not slots.
  EXPECT_EQ(list.total_size, 0x3000u);
  EXPECT_EQ(output(), "");
}

TEST_F(Region_test, ForbiddenOverlapReportsBothRegionsAndTheListThenStops) {
  init_regions_list();
  regions_list.add(Region(0x1000, 0x1fff, ".bootstrap", Region::Boot));
  regions_list.add(Region(0x2000, 0x2fff, ".mbi_rt", Region::Root));
  // Begins at 0x2800, inside the stored region that ends at 0x2fff. Overlap is refused because the
  // second argument of add is not given.
  EXPECT_THROW(regions_list.add(Region(0x2800, 0x37ff, ".fdt", Region::Root)), Fake::Rebooted);
  EXPECT_EQ(output(),
            "  New region for list regions:\t    [     2800,      37ff] {     1000} Root   fdt\n"
            "  overlaps with:         \t    [     2000,      2fff] {     1000} Root   mbi_rt\n"
            "Regions of list 'regions'\n"
            "    [     1000,      1fff] {     1000} Boot   bootstrap\n"
            "    [     2000,      2fff] {     1000} Root   mbi_rt\n"
            "region overlap\n" +
                reboot_prompt_text);
  // The refused region is neither in the printed dump nor in the list: the check comes before any
  // slot is changed.
  EXPECT_EQ(spans(regions_list), (Spans{{0x1000, 0x1fff}, {0x2000, 0x2fff}}));
}

// Ends are inclusive: a region whose first byte is the last byte of a stored
// one overlaps it, whether that one is the last in the list or not.
TEST_F(Region_test, RegionBeginningOnTheLastByteOfAStoredOneOverlapsIt) {
  // With one stored region the new one would go at the end of the list; with two it would go
  // before the region at 0x3000. The overlap must be found on both paths.
  const Spans stored_cases[] = {{{0x1000, 0x1fff}}, {{0x1000, 0x1fff}, {0x3000, 0x3fff}}};
  for (const Spans &stored : stored_cases) {
    SCOPED_TRACE(stored.size());
    capture.console.text.clear();
    list.init(storage, 16, "regions");
    for (const Span &r : stored)
      list.add(Region(r.first, r.second, ".a", Region::Root));
    // Shares only the byte 0x1fff with the stored region. Its size is 0x27ff - 0x1fff + 1 = 0x801,
    // as the report shows.
    EXPECT_THROW(list.add(Region(0x1fff, 0x27ff, ".b", Region::Root)), Fake::Rebooted);
    expect_overlap_report("[     1fff,      27ff] {      801} Root   b",
                          "[     1000,      1fff] {     1000} Root   a");
    EXPECT_EQ(spans(list), stored);
  }
}

TEST_F(Region_test, PermittedOverlapIsPlacedBeforeTheRegionItOverlaps) {
  list.init(storage, 16, "regions");
  list.add(Region(0x2000, 0x2fff));
  // The true argument permits the overlap. The new region takes the slot before the one it
  // overlaps although it begins higher, so begins ascend through the slots only while no overlap
  // has been permitted.
  list.add(Region(0x2800, 0x37ff), true);
  EXPECT_EQ(spans(list), (Spans{{0x2800, 0x37ff}, {0x2000, 0x2fff}}));
  EXPECT_EQ(output(), "");
}

// A one-byte region may hold a one-byte module or load segment: it is kept,
// counted, printed and guarded against overlaps like any other.
TEST_F(Region_test, OneByteRegionIsStoredLikeAnyOther) {
  list.init(storage, 16, "regions");
  list.add(Region(0x5000, 0x5000, ".b", Region::Root));
  // Begins one past the end of the region at 0x5000, so the two are neighbours and do not overlap.
  list.add(Region(0x5001, 0x5001, ".c", Region::Root));
  list.add(Region(0x4fff, 0x4fff, ".a", Region::Root));
  EXPECT_EQ(spans(list), (Spans{{0x4fff, 0x4fff}, {0x5000, 0x5000}, {0x5001, 0x5001}}));
  EXPECT_EQ(list.total_size, 3u);
  list.dump();
  EXPECT_EQ(output(),
            "Regions of list 'regions'\n"
            "    [     4fff,      4fff] {        1} Root   a\n"
            "    [     5000,      5000] {        1} Root   b\n"
            "    [     5001,      5001] {        1} Root   c\n");
  // The overlap report is matched at the start of the output, so the dump has to be removed first.
  capture.console.text.clear();
  // Its last byte is the single byte of the stored region at 0x4fff, the smallest overlap there
  // can be.
  EXPECT_THROW(list.add(Region(0x4000, 0x4fff, ".d", Region::Root)), Fake::Rebooted);
  expect_overlap_report("[     4000,      4fff] {     1000} Root   d",
                        "[     4fff,      4fff] {        1} Root   a");
}

// The constructor accepts 0 to 0, because begin is not above end, but add treats that pair as
// invalid. It prints a warning and returns instead of stopping, so address 0 can be stored only as
// part of a longer region, as the bounds cases do.
TEST_F(Region_test, RegionWithBothEndsZeroIsWarnedAboutAndDropped) {
  list.init(storage, 16, "RAM");
  list.add(Region(0, 0));
  EXPECT_EQ(list.count(), 0u);
  EXPECT_EQ(output(), "  WARNING: trying to add invalid region to RAM list.\n");
}

// --- bounds ---------------------------------------------------------------

struct Bound_case {
  const char *what;
  // The size bound limits the sum of the sizes in the list. The address bound is the first address
  // not allowed: a bound of 0x40000000 leaves 0x3fffffff as the last usable byte.
  uint64_t size_bound, address_bound;
  Spans present;
  // Added one after another under the bounds, so a later region sees the space used up by an
  // earlier one.
  Spans added;
  Spans stored;  // the whole list afterwards
  std::string messages;
};

TEST_F(Region_test, BoundsDropOrLimitWithTheirMessages) {
  // In the first case 768 of 1024 MiB are taken, so the 512 MiB region is cut to the remaining 256
  // MiB and the next one finds no room. In the third, 1.5 of 2 MiB are taken: the address bound
  // cuts the new region from 2 MiB to 1 MiB, then the size bound cuts it to the 0x80000 bytes
  // left, ending at 0x3ff7ffff. The message order shows that order of checks.
  const Bound_case cases[] = {
      {"size bound limits, then drops",
       1024 * MiB,
       Region_list::no_bound,
       {{0, 768 * MiB - 1}},
       {{0x40000000, 0x5fffffff}, {0x80000000, 0x8fffffff}},
       {{0, 768 * MiB - 1}, {0x40000000, 0x4fffffff}},
       "  Limiting 'RAM' region   [ 40000000,  5fffffff] { 20000000} to   [ 40000000,  "
       "4fffffff] { 10000000} due to 1024 MB size limit\n"
       "  Dropping 'RAM' region   [ 80000000,  8fffffff] { 10000000} due to 1024 MB size "
       "limit\n"},
      {"address bound limits, then drops",
       Region_list::no_bound,
       0x40000000,
       {},
       {{0x3ff00000, 0x400fffff}, {0x40000000, 0x4fffffff}},
       {{0x3ff00000, 0x3fffffff}},
       "  Limiting 'RAM' region   [ 3ff00000,  400fffff] {   200000} to   [ 3ff00000,  "
       "3fffffff] {   100000} due to 1024 MB address limit\n"
       "  Dropping 'RAM' region   [ 40000000,  4fffffff] { 10000000} due to 1024 MB address "
       "limit\n"},
      {"address bound first, then size bound, on one region",
       2 * MiB,
       0x40000000,
       {{0x100000, 0x27ffff}},
       {{0x3ff00000, 0x400fffff}},
       {{0x100000, 0x27ffff}, {0x3ff00000, 0x3ff7ffff}},
       "  Limiting 'RAM' region   [ 3ff00000,  400fffff] {   200000} to   [ 3ff00000,  "
       "3fffffff] {   100000} due to 1024 MB address limit\n"
       "  Limiting 'RAM' region   [ 3ff00000,  3fffffff] {   100000} to   [ 3ff00000,  "
       "3ff7ffff] {    80000} due to 2 MB size limit\n"},
      {"exactly filling the size bound is not limited",
       2 * MiB,
       Region_list::no_bound,
       {{0x100000, 0x1fffff}},
       {{0x300000, 0x3fffff}},
       {{0x100000, 0x1fffff}, {0x300000, 0x3fffff}},
       ""},
      {"without bounds a region up to the top of the address space is kept whole",
       Region_list::no_bound,
       Region_list::no_bound,
       {},
       {{top - 0xfff, top}},
       {{top - 0xfff, top}},
       ""},
  };
  for (const Bound_case &c : cases) {
    // The bounds stay open while the initial regions go in, so that these are stored whole and
    // only the regions under test meet the limits.
    list.init(storage, 16, "RAM", Region_list::no_bound, Region_list::no_bound);
    for (const Span &s : c.present)
      list.add(Region(s.first, s.second));
    list.size_bound = c.size_bound;
    list.address_bound = c.address_bound;
    capture.console.text.clear();
    for (const Span &s : c.added)
      list.add(Region(s.first, s.second, ".ram", Region::Ram));
    EXPECT_EQ(spans(list), c.stored) << c.what;
    EXPECT_EQ(output(), c.messages) << c.what;
  }
}

TEST_F(Region_test, RamListTakesItsSizeBoundFromInit) {
  init_ram_list(1024 * MiB);
  ram_list.add(Region(0, 768 * MiB - 1));
  // 512 MiB are offered but only 1024 - 768 = 256 MiB remain, so the stored end is 0x4fffffff.
  ram_list.add(Region(0x40000000, 0x5fffffff));
  EXPECT_EQ(spans(ram_list), (Spans{{0, 768 * MiB - 1}, {0x40000000, 0x4fffffff}}));
  EXPECT_EQ(std::string(ram_list.name()), "RAM");
  EXPECT_EQ(ram_list.capacity(), 32u);
}

// --- overflow --------------------------------------------------------------

// 300 page-sized neighbours; with alternating sub-types none can merge.
void fill_regions_list(bool mergeable) {
  // Fills every slot of the shared list. With mergeable set, the sub-type is 0 throughout and the
  // whole run can become one region; otherwise it alternates between 0 and 1, so that neighbours
  // differ.
  init_regions_list();
  for (unsigned i = 0; i < 300; ++i)
    regions_list.add(Region::start_size(0x100000 + i * 0x1000ull, 0x1000, ".x", Region::Boot,
                                        mergeable ? 0 : i % 2));
}

TEST_F(Region_test, FullListThatCannotMergeStopsWithOverflow) {
  fill_regions_list(false);
  // Shows that the filling itself neither merged nor dropped anything, so the add that follows is
  // the first to need a slot that is not there. If this fails, the rest of the test has no meaning
  // and is not run.
  ASSERT_EQ(regions_list.count(), 300u);
  EXPECT_THROW(regions_list.add(Region(0x10000000, 0x10000fff)), Fake::Rebooted);
  EXPECT_EQ(output(), "Bootstrap: add_nolimitcheck: Region overflow\n\n" + reboot_prompt_text);
}

TEST_F(Region_test, FullListMergesBeforeInsertingTheNextRegion) {
  fill_regions_list(true);
  // Without a free slot, add merges neighbours before it gives up. The 300 pages become one region
  // of 0x12c000 bytes, 0x100000 to 0x22bfff, and the new one, far above it, takes the second slot.
  regions_list.add(Region(0x10000000, 0x10000fff));
  EXPECT_EQ(spans(regions_list),
            (Spans{{0x100000, 0x100000 + 300 * 0x1000 - 1}, {0x10000000, 0x10000fff}}));
  EXPECT_EQ(output(), "");
}

// --- subtract --------------------------------------------------------------

struct Subtract_case {
  const char *what;
  Spans present;
  // Both ends are inclusive, so 0x1001 to 0x1001 removes one byte.
  Span cut;
  bool result;
  Spans after;
};

// A cut must lie inside a single stored region. If two neighbours cover it only together, or
// nothing does, subtract returns false and leaves the list as it was. A cut in the middle turns
// one region into two and so needs one more slot: 0x1000 to 0x4fff without 0x2000 to 0x2fff leaves
// 0x1000 to 0x1fff and 0x3000 to 0x4fff.
TEST_F(Region_test, SubtractCutsFromTheOneRegionContainingTheRange) {
  // clang-format off
  const Subtract_case cases[] = {
      {"middle splits", {{0x1000, 0x4fff}}, {0x2000, 0x2fff}, true,
       {{0x1000, 0x1fff}, {0x3000, 0x4fff}}},
      {"front", {{0x1000, 0x4fff}}, {0x1000, 0x1fff}, true, {{0x2000, 0x4fff}}},
      {"back", {{0x1000, 0x4fff}}, {0x4000, 0x4fff}, true, {{0x1000, 0x3fff}}},
      {"whole", {{0x1000, 0x1fff}, {0x3000, 0x4fff}}, {0x1000, 0x1fff}, true,
       {{0x3000, 0x4fff}}},
      {"covered only by two neighbours", {{0x1000, 0x1fff}, {0x2000, 0x2fff}},
       {0x1800, 0x27ff}, false, {{0x1000, 0x1fff}, {0x2000, 0x2fff}}},
      {"not covered", {{0x1000, 0x1fff}}, {0x5000, 0x5fff}, false, {{0x1000, 0x1fff}}},
      {"middle leaving one byte on each side", {{0x1000, 0x1002}}, {0x1001, 0x1001}, true,
       {{0x1000, 0x1000}, {0x1002, 0x1002}}},
      {"front leaving the last byte", {{0x1000, 0x1fff}}, {0x1000, 0x1ffe}, true,
       {{0x1fff, 0x1fff}}},
      {"a one-byte region whole", {{0x1000, 0x1000}, {0x1001, 0x1fff}}, {0x1000, 0x1000}, true,
       {{0x1001, 0x1fff}}},
  };
  // clang-format on
  static const char name[] = "lib/app arg";
  for (const Subtract_case &c : cases) {
    list.init(storage, 16, "regions");
    for (const Span &s : c.present)
      list.add(Region(s.first, s.second, name, Region::Root, 3, true));
    EXPECT_EQ(list.subtract(Region(c.cut.first, c.cut.second)), c.result) << c.what;
    EXPECT_EQ(spans(list), c.after) << c.what;
    // Each piece left over must keep the attributes of the region it came from, including both
    // halves of a split. The name is compared as a pointer, so a copy of the text would fail.
    for (const Region *p = list.begin(); p != list.end(); ++p) {
      EXPECT_EQ(p->name, name) << c.what;
      EXPECT_EQ(p->type, Region::Root) << c.what;
      EXPECT_EQ(p->sub_type, 3) << c.what;
      EXPECT_TRUE(p->flag) << c.what;
    }
  }
  EXPECT_EQ(output(), "");
}

// --- merge_adjacent --------------------------------------------------------

struct Merge_case {
  const char *what;
  Region first, second;
  // One span if the two regions were joined, two if they were left apart.
  Spans after;
};

// Neighbours join only if type, sub-type, flag and name pointer agree; equal text in another array
// is not enough. The expected results fit rounding the first end up and the second begin down to a
// page: 0x1fff and 0x2800 both give 0x2000 and join, while an end of 0x1000 stays at 0x1000, below
// 0x2000, and does not. A joined region also covers the gap, as in 0x1000 to 0x37ff.
TEST_F(Region_test, MergeJoinsLikeNeighboursThatMeetAtPageGranularity) {
  static const char same_text[] = ".Module";
  // clang-format off
  const Merge_case cases[] = {
      {"gap closing within the page", Region(0x1000, 0x1fff), Region(0x2800, 0x37ff),
       {{0x1000, 0x37ff}}},
      {"gap of a page", Region(0x800, 0x1000), Region(0x2000, 0x2fff),
       {{0x800, 0x1000}, {0x2000, 0x2fff}}},
      {"modules",
       Region(0x1100000, 0x1100fff, module_region_name, Region::Root, 2, false),
       Region(0x1101000, 0x1101fff, module_region_name, Region::Root, 2, false),
       {{0x1100000, 0x1101fff}}},
      {"different sub-types",
       Region(0x1100000, 0x1100fff, module_region_name, Region::Root, 2, false),
       Region(0x1101000, 0x1101fff, module_region_name, Region::Root, 3, false),
       {{0x1100000, 0x1100fff}, {0x1101000, 0x1101fff}}},
      {"same text, different name strings",
       Region(0x1100000, 0x1100fff, module_region_name, Region::Root),
       Region(0x1101000, 0x1101fff, same_text, Region::Root),
       {{0x1100000, 0x1100fff}, {0x1101000, 0x1101fff}}},
      {"different types", Region(0x1000, 0x1fff, nullptr, Region::Kern),
       Region(0x2000, 0x2fff, nullptr, Region::Root), {{0x1000, 0x1fff}, {0x2000, 0x2fff}}},
      {"different flags", Region(0x1000, 0x1fff, nullptr, Region::Root, 0, true),
       Region(0x2000, 0x2fff, nullptr, Region::Root, 0, false),
       {{0x1000, 0x1fff}, {0x2000, 0x2fff}}},
      {"one-byte regions within a page", Region(0x1000, 0x1000), Region(0x1fff, 0x1fff),
       {{0x1000, 0x1fff}}},
      {"one-byte regions a page apart", Region(0x1000, 0x1000), Region(0x2000, 0x2000),
       {{0x1000, 0x1000}, {0x2000, 0x2000}}},
  };
  // clang-format on
  for (const Merge_case &c : cases) {
    list.init(storage, 16, "regions");
    list.add(c.first);
    list.add(c.second);
    list.merge_adjacent();
    EXPECT_EQ(spans(list), c.after) << c.what;
  }
}

TEST_F(Region_test, MergeJoinsARunOfNeighboursIntoOne) {
  list.init(storage, 16, "regions");
  list.add(Region(0x1000, 0x1fff));
  list.add(Region(0x2000, 0x2fff));
  list.add(Region(0x3000, 0x3fff));
  list.add(Region(0x8000, 0x8fff));
  // One call has to collapse the whole run, so a joined region must be compared again with its
  // next neighbour. The region at 0x8000 stays apart because the run ends at 0x3fff.
  list.merge_adjacent();
  EXPECT_EQ(spans(list), (Spans{{0x1000, 0x3fff}, {0x8000, 0x8fff}}));
}

TEST_F(Region_test, MergeOfOverlappingRegionsCoversBoth) {
  // Placed with permission, either region may take the slot before the
  // other; merging must not shrink what is taken.
  const Spans orders[] = {{{0x1000, 0x5fff}, {0x2000, 0x2fff}},
                          {{0x2000, 0x2fff}, {0x1000, 0x5fff}}};
  for (const Spans &order : orders) {
    list.init(storage, 16, "regions");
    list.add(Region(order[0].first, order[0].second));
    // The permitted region lands in the slot before the stored one, so the first order puts the
    // small region first and the second order the large one. The result needs the lower begin and
    // the higher end of the pair: keeping the first slot's begin would lose 0x1000 to 0x1fff in
    // the first order.
    list.add(Region(order[1].first, order[1].second), true);
    list.merge_adjacent();
    EXPECT_EQ(spans(list), (Spans{{0x1000, 0x5fff}})) << std::hex << order[0].first;
  }
}

// --- searches ------------------------------------------------------------

struct Free_block_case {
  const char *what;
  Spans taken;
  Span window;
  uint64_t size;
  // The exponent of the alignment: 12 asks for multiples of 0x1000, and 0 accepts any address.
  unsigned align_log2;
  // Zero means that no block was found. No window in the table includes address 0, so it cannot be
  // mistaken for a result here.
  uint64_t expected;
};

// The search moves past each region in the way and aligns again. In the first case 0x2000 would
// need bytes up to 0x4fff and hits the region at 0x3000, so the answer is 0x4000. With the window
// ending at 0x5fff that block, ending at 0x6fff, no longer fits. Near the top, stepping past a
// region that ends at top, or adding 0x2000 to top - 0xfff, wraps to a low address, which must not
// pass for a fit.
TEST_F(Region_test, FindFreeBlockReturnsTheLowestAlignedFreeAddress) {
  // clang-format off
  const Free_block_case cases[] = {
      {"after the taken regions", {{0x0, 0x1fff}, {0x3000, 0x3fff}}, {0x8, 0xfffff}, 0x3000,
       12, 0x4000},
      {"window too small", {{0x0, 0x1fff}, {0x3000, 0x3fff}}, {0x8, 0x5fff}, 0x3000, 12, 0},
      {"aligned up inside the window", {}, {0x8, 0xfffff}, 0x1000, 12, 0x1000},
      {"byte alignment", {}, {0x8, 0xfffff}, 0x10, 0, 0x8},
      {"fits in a hole", {{0x0, 0x1fff}, {0x3000, 0x3fff}}, {0x8, 0xfffff}, 0x1000, 12,
       0x2000},
      {"taken up to the top of the address space",
       {{0x0, 0xffff}, {top - 0xffff, top}},
       {top - 0xffff, top},
       0x1000,
       12,
       0},
      {"size passing the top of the address space", {}, {top - 0xfff, top}, 0x2000, 12, 0},
      {"past a one-byte region", {{0x1000, 0x1000}}, {0x8, 0xfffff}, 0x1000, 12, 0x2000},
      {"byte by byte past one-byte regions", {{0x8, 0x8}, {0x9, 0x9}}, {0x8, 0xff}, 1, 0, 0xa},
  };
  // clang-format on
  for (const Free_block_case &c : cases) {
    list.init(storage, 16, "regions");
    for (const Span &s : c.taken)
      list.add(Region(s.first, s.second));
    EXPECT_EQ(list.find_free_block(Region(c.window.first, c.window.second), c.size, c.align_log2),
              c.expected)
        << c.what;
  }
  EXPECT_EQ(output(), "");
}

TEST_F(Region_test, FindOverlapAndContainingReturnTheFirstHit) {
  list.init(storage, 16, "regions");
  list.add(Region(0x1000, 0x1fff));
  list.add(Region(0x3000, 0x4fff));
  // The range touches the last byte of the first region and the first byte of the second; the
  // lower slot wins.
  EXPECT_EQ(list.find_overlap(Region(0x1fff, 0x3000)), list.begin());
  EXPECT_EQ(list.find_overlap(Region(0x2000, 0x2fff)), nullptr);
  EXPECT_EQ(list.find_containing(Region(0x3800, 0x4fff)), list.begin() + 1);
  // Begins in the first region and ends in the second. Containing requires one region to hold the
  // whole range, so touching both is not a hit.
  EXPECT_EQ(list.find_containing(Region(0x1800, 0x37ff)), nullptr);
}

// find_conflict searches regions_list but skips module data, which this test marks with the
// module_region_name pointer, and Boot regions of sub-type 5. A range that touches only those has
// no conflict, while a range that goes on to a further region reports that one.
TEST_F(Region_test, FindConflictPassesOverModuleDataAndBootSubTypeFive) {
  static const char other_module_text[] = ".Module";
  init_regions_list();
  regions_list.add(Region(0x10000, 0x1ffff, module_region_name, Region::Boot));
  regions_list.add(Region(0x20000, 0x2ffff, ".x", Region::Boot, 5));
  regions_list.add(Region(0x30000, 0x3ffff, ".x", Region::Boot, 4));
  regions_list.add(Region(0x40000, 0x4ffff, other_module_text, Region::Root));
  Region *const r = regions_list.begin();
  EXPECT_EQ(find_conflict(Region(0x10000, 0x2ffff)), nullptr);
  // Covers part of the first region, all of the second and only the first byte of the third, which
  // has sub-type 4 and is therefore the hit.
  EXPECT_EQ(find_conflict(Region(0x18000, 0x30000)), r + 2);
  // This region has the module text in a different array and is of type Root, so it is not passed
  // over.
  EXPECT_EQ(find_conflict(Region(0x40000, 0x40000)), r + 3);
  // The same range as above, but the plain overlap search makes no exceptions and returns the
  // first region.
  EXPECT_EQ(regions_list.find_overlap(Region(0x18000, 0x30000)), r);
}

// --- printing ----------------------------------------------------------

TEST_F(Region_test, DumpPrintsByAscendingBeginWithoutReordering) {
  list.init(storage, 16, "regions");
  list.add(Region(0x2000, 0x2fff, ".a", Region::Root));
  list.add(Region(0x2800, 0x37ff, ".b", Region::Root), true);
  list.dump();
  EXPECT_EQ(output(),
            "Regions of list 'regions'\n"
            "    [     2000,      2fff] {     1000} Root   a\n"
            "    [     2800,      37ff] {     1000} Root   b\n");
  // Although the lines were printed by ascending address, the slots keep the order that the
  // permitted overlap gave them.
  EXPECT_EQ(spans(list), (Spans{{0x2800, 0x37ff}, {0x2000, 0x2fff}}));
}

TEST_F(Region_test, DumpWithSharedBeginFallsBackToTheSlotOfThePass) {
  list.init(storage, 16, "regions");
  list.add(Region(0x3000, 0x3fff, ".a", Region::Arch));
  list.add(Region(0x1000, 0x1fff, ".b", Region::Arch));
  list.add(Region(0x1000, 0x5fff, ".c", Region::Arch), true);  // slots: c, b, a
  list.dump();
  // Pass 0 takes the first region at 0x1000 (c), pass 1 the next begin
  // (a); pass 2 finds none above 0x3000 and prints slot 2 (a).
  EXPECT_EQ(output(),
            "Regions of list 'regions'\n"
            "    [     1000,      5fff] {     5000} Arch   c\n"
            "    [     3000,      3fff] {     1000} Arch   a\n"
            "    [     3000,      3fff] {     1000} Arch   a\n");
}

struct Print_case {
  Region region;
  const char *line;
};

// The printed size is end - begin + 1. A leading dot in a name is dropped, a command line is cut
// at its first space, and a region without a name leaves the column blank. The region made without
// a type prints as Gap. The last case has ten-digit addresses, which fill their column exactly.
TEST_F(Region_test, PrintRegionShowsSpanTypeAndName) {
  static const char cmdline[] = "lib/hello -v -x";
  const Print_case cases[] = {
      {Region(0x1100000, 0x11fffff, module_region_name, Region::Root),
       "    [  1100000,   11fffff] {   100000} Root   Module\n"},
      {Region(0x0, 0xfff), "    [        0,       fff] {     1000} Gap    \n"},
      {Region(0x200000, 0x2fffff, cmdline, Region::Zorbin),
       "    [   200000,    2fffff] {   100000} Zorbin lib/hello\n"},
      {Region(0x1234560000, 0x12345fffff, ".ram", Region::Ram),
       "    [1234560000, 12345fffff] {    a0000} Ram    ram\n"},
  };
  for (const Print_case &c : cases) {
    capture.console.text.clear();
    print_region(c.region);
    EXPECT_EQ(output(), c.line);
  }
}

struct Display_case {
  // The fallback is shown only for a null command line.
  const char *cmdline, *fallback;
  std::string shown;
};

TEST_F(Region_test, DisplayNameIsTheTailOfTheFirstWord) {
  // 4 + 56 + 10 = 70 characters, longer than the 56 that are shown. Distinct digits at the end
  // reveal which part is kept: the first 14 characters go, leaving 46 letters and the ten digits.
  const std::string word70 = "lib/" + std::string(56, 'a') + "0123456789";
  // The case table stores pointers into this string and word56, so both must live until the loop
  // has ended.
  const std::string arg = word70 + " -arg";
  const std::string word56 = std::string(56, 'b');
  const Display_case cases[] = {
      {nullptr, "[unknown]", "[unknown]"},
      {"lib/zorbin -verbose arg", "x", "lib/zorbin"},
      {arg.c_str(), "x", word70.substr(70 - 56)},
      {word56.c_str(), "x", word56},
      {"", "x", ""},
      {" leading", "x", ""},
  };
  for (const Display_case &c : cases) {
    capture.console.text.clear();
    print_display_name(c.cmdline, c.fallback);
    EXPECT_EQ(output(), c.shown) << (c.cmdline ? c.cmdline : "null");
  }
}

TEST_F(Region_test, DumpRamPrintsEveryRegionInKilobytesAndTheTotal) {
  init_ram_list(Region_list::no_bound);
  ram_list.add(Region(0x0, 0x3fffffff));
  // Starts right after the first region ends, yet is expected on a line of its own: add does not
  // merge neighbours while slots are free.
  ram_list.add(Region(0x40000000, 0x400fffff));
  ram_list.add(Region(0x80000000, 0x800007ff));
  const std::string lines =
      "  RAM: 0000000000000000 - 000000003fffffff: 1048576kB\n"
      "  RAM: 0000000040000000 - 00000000400fffff: 1024kB\n"
      "  RAM: 0000000080000000 - 00000000800007ff: 2kB\n";
  dump_ram(false);
  EXPECT_EQ(output(), lines);
  capture.console.text.clear();
  // The argument adds the total line. The sum is 1048576 + 1024 + 2 = 1049602 kB, just over 1025
  // MB, and the remaining 2 kB are rounded away.
  dump_ram(true);
  EXPECT_EQ(output(), lines + "  Total RAM: 1025MB\n");
}

}  // namespace

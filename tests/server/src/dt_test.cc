/*
 * Checks the device tree reader against compiled blobs placed in simulated RAM at a fixed address.
 * A test copies a fixture into a Blob, sometimes damages bytes in it, attaches it to a Dt, and
 * compares the values returned, the regions recorded and the exact console text. Dt works on the
 * blob in place, so the Blob must stay alive while the tree or region names from it are used. The
 * region lists are shared global state and are set up anew before each test. Fatal paths end in a
 * Fake::Rebooted exception, which lets a test look at what was printed before the stop.
 */
#include "dt.h"

#include <gtest/gtest.h>
#include <libfdt.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fakes/dt_fixture.h"
#include "fakes/recording_console.h"
#include "fakes/sim_ram.h"
#include "fakes/test_platform.h"
#include "region.h"
#include "uefi/output.h"

namespace {

using Fake::reboot_prompt_text;
// What spin_release_addr() returns when there is no address to report; 0 would be ambiguous, as it
// is a possible address.
constexpr uint64_t none = ~0ULL;
// Expected region lists depend on this place: in the reserved-memory test the blob sorts between
// 0x3fff and 0x3e000000.
constexpr uint64_t blob_address = 0x100000;

// A compiled fixture copied into simulated RAM at blob_address, so that
// the blob's own region has a known place.
class Blob {
public:
  // The window is 0x10000 bytes, so a fixture must not be larger. A file that cannot be read shows
  // up as a failed expectation here and leaves size at 0.
  explicit Blob(const std::string &name) : ram(blob_address, 0x10000) {
    std::vector<uint8_t> bytes = Fake::read_dt_fixture("server/src/dt/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    size = bytes.size();
    std::memcpy(data(), bytes.data(), bytes.size());
  }
  uint8_t *data() const { return ram.ptr(blob_address); }

  // Breaks a full node path (old blob format) so that libfdt cannot give
  // the node's name; returns the node's offset.
  int break_path(const char *path) {
    // Looked up before the edit, since the path no longer matches afterwards.
    int offset = fdt_path_offset(data(), path);
    EXPECT_GE(offset, 0) << path;
    uint8_t *end = data() + size;
    // The search includes the terminating NUL, so "/cpus/cpu@1" cannot match the start of a longer
    // path such as "/cpus/cpu@10".
    uint8_t *at = std::search(data(), end, path, path + std::strlen(path) + 1);
    EXPECT_NE(at, end) << path;
    // In the old format libfdt takes the name from behind the last slash, so without slashes there
    // is none. Replacing characters one for one keeps the length, and with it all offsets in the
    // blob.
    std::replace(at, at + std::strlen(path), '/', '_');
    return offset;
  }

  size_t size = 0;

private:
  Fake::Sim_ram ram;
};

// A Region reduced to what the tests compare. The end is inclusive, and the name is a string so
// that contents are compared instead of pointers.
struct Span {
  uint64_t begin, end;
  std::string name;
  Region::Type type;
  bool operator==(const Span &o) const {
    return begin == o.begin && end == o.end && name == o.name && type == o.type;
  }
};

// Lets gtest print readable addresses when lists differ; the stream is back in decimal for the
// type.
std::ostream &operator<<(std::ostream &os, const Span &s) {
  return os << std::hex << "[" << s.begin << ", " << s.end << "] " << s.name << " type " << std::dec
            << int(s.type);
}

// Keeps the order of the list, so expected vectors must be written in that order, which is by
// ascending address. A null name is replaced because a std::string cannot be built from one.
std::vector<Span> spans(Region_list &list) {
  std::vector<Span> out;
  for (const Region &r : list)
    out.push_back({r.begin(), r.end(), r.name ? r.name : "(null)", r.type});
  return out;
}

class Dt_test : public ::testing::Test {
protected:
  // The lists outlive a single test, so regions left by an earlier one would otherwise be counted
  // here. One test also calls this between its cases.
  void SetUp() override {
    init_ram_list(Region_list::no_bound);
    init_regions_list();
  }
  // Everything printed so far, the unterminated last line included.
  std::string output() { return capture.printed(); }

  Fake::Test_platform platform;
  // Declared after platform, whose address it holds, so that it is destroyed first.
  Fake::Platform_scope scope{&platform};
  Fake::Console_capture capture;
  Dt dt;
};

// --- Validation -----------------------------------------------------------

struct Corruption {
  const char *what;
  unsigned offset;  // of a big-endian header word
  uint32_t value;
  const char *output;
};

TEST_F(Dt_test, AttachKeepsOnlyBlobsThatPassTheHeaderCheck) {
  // Offsets 0, 4 and 24 are the magic, the total size and the last compatible version in the
  // standard header. A total size of 0x30 claims 48 bytes, too few for the blocks the header
  // points to.
  const Corruption cases[] = {
      {"bad magic", 0, 0xd00dfeef, "DT: FDT sanity check failed: FDT_ERR_BADMAGIC (-9)\n"},
      {"too new", 24, 0x20, "DT: FDT sanity check failed: FDT_ERR_BADVERSION (-10)\n"},
      {"truncated", 4, 0x30, "DT: FDT sanity check failed: FDT_ERR_TRUNCATED (-8)\n"},
  };
  for (const auto &c : cases) {
    Blob blob("props");
    Dt good;
    good.attach(blob.data());
    EXPECT_EQ(good.fdt, blob.data());
    // Header words are big-endian, so the value is swapped on the little-endian host: 0x30 is
    // stored as the bytes 00 00 00 30.
    uint32_t be = __builtin_bswap32(c.value);
    std::memcpy(blob.data() + c.offset, &be, 4);
    // A capture of its own for each case, so that the exact comparison below sees no text from
    // earlier cases.
    Fake::Console_capture local;
    Dt bad;
    bad.attach(blob.data());
    EXPECT_EQ(bad.fdt, nullptr) << c.what;
    EXPECT_EQ(local.printed(), c.output) << c.what;
    // A blob that fails the check replaces one that passed.
    good.attach(blob.data());
    EXPECT_EQ(good.fdt, nullptr) << c.what;
  }
}

// Property lengths of 2^31 or more pass the header check, but libfdt would
// step back onto the same tag (a walk that never ends) or hand out the value
// with a negative length: refused as a bad structure, and the jobs then find
// nothing.
TEST_F(Dt_test, AttachRefusesPropertyLengthsLibfdtCannotWalk) {
  const struct {
    const char *what;
    // A property takes 12 bytes (tag, length, name offset) before its value. Read as signed,
    // 0xfffffff4 is -12, so the next tag would be at + 12 - 12, the same place again. 0xfffffffc
    // is -4: the walk moves on by 8 bytes, but the value's length is negative.
    uint32_t length;
  } cases[] = {{"steps onto its own tag", 0xfffffff4u}, {"negative length", 0xfffffffcu}};
  for (const auto &c : cases) {
    // The region count and the printed text are checked in each round, so both start empty again;
    // the fixture's own capture would otherwise add up the messages.
    SetUp();
    capture.console.text.clear();
    Blob blob("cpus_spin");
    uint8_t *prop = nullptr;
    // Tags are aligned to 4 bytes, so the structure block is scanned word by word up to the first
    // property tag. Nothing else ends the loop: the fixture must contain a property.
    for (uint32_t at = fdt_off_dt_struct(blob.data()); !prop; at += 4)
      if (fdt32_ld(reinterpret_cast<const fdt32_t *>(blob.data() + at)) == FDT_PROP)
        prop = blob.data() + at;
    uint32_t be = __builtin_bswap32(c.length);
    // The length word directly follows the 4-byte tag.
    std::memcpy(prop + 4, &be, 4);
    Dt d;
    d.attach(blob.data());
    EXPECT_EQ(d.fdt, nullptr) << c.what;
    EXPECT_EQ(output(), "DT: FDT sanity check failed: FDT_ERR_BADSTRUCTURE (-11)\n") << c.what;
    EXPECT_EQ(d.spin_release_addr(), none);
    d.add_memory_regions();
    EXPECT_EQ(regions_list.count(), 0u);
  }
}

TEST_F(Dt_test, AttachingNullKeepsTheTree) {
  Blob blob("props");
  dt.attach(blob.data());
  dt.attach(nullptr);
  EXPECT_EQ(dt.fdt, blob.data());
  // Returns quietly because a tree is still attached; had the null replaced it, this would throw
  // Fake::Rebooted.
  dt.need_tree();
  EXPECT_EQ(output(), "");
}

TEST_F(Dt_test, NeedTreeWithoutTreeIsFatal) {
  dt.attach(nullptr);
  EXPECT_THROW(dt.need_tree(), Fake::Rebooted);
  EXPECT_EQ(output(), std::string("This platform needs a device tree, please provide one.\n") +
                          reboot_prompt_text);
}

TEST_F(Dt_test, WithoutTreeTheJobsFindNothing) {
  // Without a tree the lookup gives a negative offset, the same sign of failure as for a path that
  // does not exist.
  EXPECT_LT(dt.find_path("/cpus").offset, 0);
  EXPECT_EQ(dt.spin_release_addr(), none);
  dt.add_memory_regions();
  EXPECT_EQ(ram_list.count() + regions_list.count(), 0u);
  EXPECT_EQ(output(), "");
}

// --- Properties -----------------------------------------------------------

struct String_case {
  const char *path, *property;
  const char *value;  // null: no string
  const char *output;
};

// The value ends at its first NUL, so "nul-inside" reads as "A". An absent property gives null
// silently, while one that is present but unterminated gives null and a message. That message ends
// without a newline, which the exact comparison relies on.
TEST_F(Dt_test, StringPropertiesNeedANulWithinTheirLength) {
  Blob blob("props");
  dt.attach(blob.data());
  const String_case cases[] = {
      {"/", "model", "Test board", ""},
      {"/", "nul-inside", "A", ""},
      {"/s-empty-string", "status", "", ""},
      {"/", "absent", nullptr, ""},
      {"/", "truncated", nullptr, "DT[/]: Property 'truncated' does not hold a valid string."},
      {"/", "empty", nullptr, "DT[/]: Property 'empty' does not hold a valid string."},
      {"/s-empty@10", "status", nullptr,
       "DT[s-empty@10]: Property 'status' does not hold a valid string."},
  };
  for (const auto &c : cases) {
    Fake::Console_capture local;
    const char *value = dt.find_path(c.path).string_prop(c.property);
    if (c.value) {
      EXPECT_STREQ(value, c.value) << c.property;
    } else {
      EXPECT_EQ(value, nullptr) << c.property;
    }
    EXPECT_EQ(local.printed(), c.output) << c.property;
  }
}

struct Status_case {
  const char *path;
  bool enabled;
  const char *output;
};

// A status that cannot be read as a string counts like an absent one, except that it is reported.
// An empty but terminated string is a valid value other than "ok" and "okay", so it disables the
// node.
TEST_F(Dt_test, OnlyOkAndOkayOrNoValidStatusEnable) {
  Blob blob("props");
  dt.attach(blob.data());
  const Status_case cases[] = {
      {"/s-absent", true, ""},
      {"/s-okay", true, ""},
      {"/s-ok", true, ""},
      {"/s-disabled", false, ""},
      {"/s-empty-string", false, ""},
      {"/s-fail", false, ""},
      {"/s-okay-longer", false, ""},
      {"/s-empty@10", true, "DT[s-empty@10]: Property 'status' does not hold a valid string."},
      {"/s-truncated@20", true,
       "DT[s-truncated@20]: Property 'status' does not hold a valid string."},
  };
  for (const auto &c : cases) {
    Fake::Console_capture local;
    EXPECT_EQ(dt.find_path(c.path).enabled(), c.enabled) << c.path;
    EXPECT_EQ(local.printed(), c.output) << c.path;
  }
}

TEST_F(Dt_test, StringListsMatchWholeEntries) {
  Blob blob("props");
  dt.attach(blob.data());
  Dt::Node_ref root = dt.find_path("/");
  EXPECT_TRUE(root.list_has("compatible", "vendor,board"));
  EXPECT_TRUE(root.list_has("compatible", "vendor,family"));
  // "vendor" is a prefix of both entries, so a comparison that stopped at the end of the searched
  // text would wrongly match.
  EXPECT_FALSE(root.list_has("compatible", "vendor"));
  EXPECT_FALSE(root.list_has("absent", "vendor,board"));
}

TEST_F(Dt_test, CellsPropCountsCellsOrGivesTheErrorCode) {
  Blob blob("translate");
  dt.attach(blob.data());
  Dt::Node_ref soc = dt.find_path("/soc");
  int count = 0;
  const uint32_t *ranges = soc.cells_prop("ranges", &count);
  ASSERT_NE(ranges, nullptr);
  // Two windows of three cells each: child address, parent address, size. The cells stay
  // big-endian in the blob, so the parent address at index 1 is read through cells_value().
  EXPECT_EQ(count, 6);
  EXPECT_EQ(Dt::cells_value(ranges + 1, 1), 0xfe000000u);
  EXPECT_EQ(soc.cells_prop("absent", &count), nullptr);
  // With a null result the count carries libfdt's negative error code, so callers must check the
  // pointer before using it as a count.
  EXPECT_EQ(count, -FDT_ERR_NOTFOUND);
  EXPECT_NE(soc.cells_prop("ranges", nullptr), nullptr);
}

// --- Values ---------------------------------------------------------------

struct Cells_case {
  std::vector<uint32_t> cells;  // host order; stored big-endian
  uint64_t value;
  const char *output;
};

// With more than two cells the leading ones fall out of the 64 bits: {0xaa, 0x1, 0xe0} gives
// 0x1000000e0, and 0xaa is lost. The message counts bytes, 3 cells * 4 = 12 against 8. No cells at
// all give 0 without a message.
TEST_F(Dt_test, CellsCombineBigEndianKeepingTheLastTwo) {
  const Cells_case cases[] = {
      {{}, 0, ""},
      {{0x12345678}, 0x12345678, ""},
      {{0x1, 0x80000000}, 0x180000000, ""},
      {{0xaa, 0x1, 0xe0}, 0x1000000e0, "DT: Cell size 12 larger than provided storage type 8!\n"},
      {{0xaa, 0xbb, 0xcc, 0xdd},
       0xcc000000dd,
       "DT: Cell size 16 larger than provided storage type 8!\n"},
  };
  for (const auto &c : cases) {
    std::vector<uint32_t> be;
    for (uint32_t v : c.cells)
      be.push_back(__builtin_bswap32(v));
    Fake::Console_capture local;
    EXPECT_EQ(Dt::cells_value(be.data(), be.size()), c.value) << c.cells.size();
    EXPECT_EQ(local.printed(), c.output);
  }
}

// An array property of length cells at cells whose entries are made of
// these cell groups.
template <unsigned N>
Dt::Array_prop<N> array_prop(const uint32_t *cells, uint32_t length, const uint32_t (&groups)[N]) {
  Dt::Array_prop<N> p;
  p.cells = cells;
  p.length = length;
  for (unsigned i = 0; i < N; ++i) {
    p.group_cells[i] = groups[i];
    // Adds up from the zero of a fresh Array_prop: groups {2, 1} make entries of 3 cells, so a
    // length of 6 holds 2 elements.
    p.entry_size += groups[i];
  }
  return p;
}

TEST_F(Dt_test, ArrayPropGetPicksTheGroupOfTheEntry) {
  // Two entries of (2 address cells, 1 size cell).
  const uint32_t cells[] = {__builtin_bswap32(0x1),    __builtin_bswap32(0x2000),
                            __builtin_bswap32(0x30),   __builtin_bswap32(0x0),
                            __builtin_bswap32(0x4000), __builtin_bswap32(0x50)};
  // Entry 1 starts at cell 1 * 3, so get(1, 0) joins cells 3 and 4 into 0x4000, and get(1, 1)
  // skips the two address cells and reads cell 5.
  Dt::Array_prop<2> reg = array_prop(cells, 6, {2, 1});
  EXPECT_EQ(reg.elements(), 2u);
  EXPECT_EQ(reg.get(0, 0), 0x100002000u);
  EXPECT_EQ(reg.get(0, 1), 0x30u);
  EXPECT_EQ(reg.get(1, 0), 0x4000u);
  EXPECT_EQ(reg.get(1, 1), 0x50u);
  // An entry size of 0 must give no elements instead of a division by zero.
  reg.entry_size = 0;
  EXPECT_EQ(reg.elements(), 0u);
}

struct Get_failure {
  std::function<void()> call;
  const char *report;
};

TEST_F(Dt_test, ArrayPropGetOutOfRangeIsAnAssertion) {
  const uint32_t cells[6] = {};
  const Dt::Array_prop<2> reg = array_prop(cells, 3, {2, 1});
  const Dt::Array_prop<3> ranges = array_prop(cells, 6, {1, 1, 1});
  // The whole report is compared, including the source line of the assertion, so moving the
  // assertions in get() means changing the 68 and 69 below.
  const char *const get2 =
      "pkg/bootstrap/server/src/dt:%d: T Dt::Array_prop<N>::get(unsigned int, unsigned int) "
      "const [with T = long long unsigned int; unsigned int N = 2]: Assertion `%s' failed.\n";
  const char *const get3 =
      "pkg/bootstrap/server/src/dt:%d: T Dt::Array_prop<N>::get(unsigned int, unsigned int) "
      "const [with T = long long unsigned int; unsigned int N = 3]: Assertion `%s' failed.\n";
  char text[4][256];
  snprintf(text[0], sizeof text[0], get2, 68, "cell < N");
  snprintf(text[1], sizeof text[1], get2, 69, "element < elements()");
  snprintf(text[2], sizeof text[2], get3, 68, "cell < N");
  snprintf(text[3], sizeof text[3], get3, 69, "element < elements()");
  // Each call breaks one bound and keeps the other. With 3 cells reg has one element, so element 1
  // is already out of range; ranges has 6 / 3 = 2, so element 1 is fine there and group 3 is what
  // fails.
  const Get_failure cases[] = {
      {[&] { reg.get(0, 2); }, text[0]},
      {[&] { reg.get(1, 0); }, text[1]},
      {[&] { ranges.get(1, 3); }, text[2]},
      {[&] { ranges.get(2, 2); }, text[3]},
  };
  for (const auto &c : cases) {
    Fake::Console_capture local;
    EXPECT_THROW(c.call(), Fake::Rebooted);
    EXPECT_EQ(local.printed(), std::string(c.report) + "Assertion\n" + reboot_prompt_text);
  }
}

// --- reg and ranges -------------------------------------------------------

struct Reg_case {
  const char *path;
  bool view_ok;
  // Can be true only where view_ok is, since entries are not read from a view that was refused.
  bool translated;
  uint64_t address, size;
  const char *output;
};

TEST_F(Dt_test, RegEntriesTranslateThroughTheBusesRanges) {
  Blob blob("translate");
  dt.attach(blob.data());
  // The first window of soc maps 0x7e000000 to 0xfe000000, so 0x7e201000 becomes 0xfe201000. The
  // edge entry ends exactly at the window's last byte, 0x7f7fffff; the straddling one starts at
  // the same address but runs past it and is refused whole. In the cells0 message, -14 is libfdt's
  // error code for a bad cell count, printed in place of the count.
  const Reg_case cases[] = {
      {"/soc/uart@7e201000", true, true, 0xfe201000, 0x200, ""},
      {"/soc/sram@100", true, true, 0x40000100, 0x10, ""},
      {"/soc/edge@7f7ffff0", true, true, 0xff7ffff0, 0x10, ""},
      {"/soc/straddle@7f7ffff0", true, false, 0, 0, ""},
      {"/soc/outside@7f800000", true, false, 0, 0, ""},
      {"/soc/inner/dev@20", true, true, 0xfe300020, 0x4, ""},
      {"/soc/passthrough/dev@7e400000", true, true, 0x7e400000, 0x10, ""},
      {"/wide/dev@1,10", true, true, 0x80000010, 0x100, ""},
      {"/flat/dev@1000", true, true, 0x1000, 0x100, ""},
      {"/closed/dev@1000", true, false, 0, 0, ""},
      {"/bad-ranges/dev@0", true, false, 0, 0,
       "DT[bad-ranges]: Unexpected ranges property size.\n"},
      {"/cells0/dev", false, false, 0, 0,
       "DT[cells0]: Unsupported value for address/size cells: -14/1\n"},
      {"/cells3/dev@0,0,0", false, false, 0, 0,
       "DT[cells3]: Unsupported value for address/size cells: 3/1\n"},
      {"/cells4/dev@0,0,0,0", false, false, 0, 0,
       "DT[cells4]: Unsupported value for address/size cells: 4/1\n"},
      {"/size3/dev@0", false, false, 0, 0,
       "DT[size3]: Unsupported value for address/size cells: 1/3\n"},
  };
  for (const auto &c : cases) {
    Fake::Console_capture local;
    Dt::Node_ref node = dt.find_path(c.path);
    ASSERT_GE(node.offset, 0) << c.path;
    // The layout of reg is given by the parent's address and size cells, which is why the parent
    // goes into both calls.
    int parent = fdt_parent_offset(blob.data(), node.offset);
    Dt::Array_prop<2> reg;
    EXPECT_EQ(node.reg_view(parent, &reg), c.view_ok) << c.path;
    // Marker values that differ from every expected result, so that a store on a failed
    // translation is noticed.
    uint64_t address = 0xdead, size = 0xbeef;
    bool translated = c.view_ok && node.reg_entry(parent, reg, 0, &address, &size);
    EXPECT_EQ(translated, c.translated) << c.path;
    if (c.translated) {
      EXPECT_EQ(address, c.address) << c.path;
      EXPECT_EQ(size, c.size) << c.path;
    } else {
      // Nothing is stored for an entry that does not translate.
      EXPECT_EQ(address, 0xdeadu) << c.path;
      EXPECT_EQ(size, 0xbeefu) << c.path;
    }
    if (c.view_ok) {
      // Each reg here has a single entry. Entry 1 must be refused before anything is stored, as
      // the pointers are null, and before the ranges are examined, or the bad-ranges message would
      // appear twice.
      EXPECT_FALSE(node.reg_entry(parent, reg, 1, nullptr, nullptr)) << c.path;
    }
    EXPECT_EQ(local.printed(), c.output) << c.path;
  }
}

TEST_F(Dt_test, RegViewNeedsAParentAndARegProperty) {
  Blob blob("translate");
  dt.attach(blob.data());
  Dt::Node_ref soc = dt.find_path("/soc");
  Dt::Array_prop<2> reg;
  // A negative parent is what libfdt returns for the parent of the root node, so callers may pass
  // its result on unchecked.
  EXPECT_FALSE(soc.reg_view(-FDT_ERR_NOTFOUND, &reg));
  EXPECT_FALSE(soc.reg_view(0, &reg));  // soc has no reg
  EXPECT_EQ(reg.cells, nullptr);
  EXPECT_EQ(reg.length, 0u);
  // The layout is filled in from the root's one address and one size cell even though reg is
  // missing; the null cells and zero length make it a view without elements.
  EXPECT_EQ(reg.entry_size, 2u);
  EXPECT_EQ(output(), "");
}

// --- Memory and reserved regions -------------------------------------------

TEST_F(Dt_test, MemoryNodesBecomeRamUnlessDisabledKnownOrMalformed) {
  Blob blob("memory");
  dt.attach(blob.data());
  static const char firmware_ram[] = ".ram";
  // Stands for RAM that was known before the tree is read. It must come out with the same bounds,
  // neither duplicated nor extended.
  ram_list.add(Region(0xe0080000, 0xe00fffff, firmware_ram, Region::Ram));
  dt.add_memory_regions();
  const std::vector<Span> ram = {
      {0x0, 0x3bffffff, ".ram", Region::Ram},
      {0x40000000, 0x7fffffff, ".ram", Region::Ram},
      {0x90000000, 0x90ffffff, ".ram", Region::Ram},
      {0xa0000000, 0xa0ffffff, ".ram", Region::Ram},
      {0xc0000000, 0xc0000fff, ".ram", Region::Ram},
      {0xe0080000, 0xe00fffff, ".ram", Region::Ram},
      {0x100000000, 0x13fffffff, ".ram", Region::Ram},
  };
  EXPECT_EQ(spans(ram_list), ram);
  // The blob reserves itself, so that later allocations do not overwrite the tree.
  const std::vector<Span> taken = {
      {blob_address, blob_address + blob.size - 1, ".dtb", Region::Root},
  };
  EXPECT_EQ(spans(regions_list), taken);
  // The unreadable status of memory@a0000000 is reported, yet its RAM is in the list above. A bad
  // reg entry is dropped by itself: 0xfffffffffffff000 + 0x2000 would wrap around to 0x1000.
  EXPECT_EQ(output(),
            "DT[memory@a0000000]: Property 'status' does not hold a valid string."
            "DT[memory@c0000000]: Skipping reg entry 0 at 0xc0000000: size 0.\n"
            "DT[memory@c0000000]: Skipping reg entry 1 at 0xfffffffffffff000: size 0x2000 "
            "passes the end of the address space.\n");
  for (const Region &r : ram_list)
    EXPECT_FALSE(r.flag);
}

TEST_F(Dt_test, ReservedMemoryChildrenAreNamedAfterTheirNodes) {
  Blob blob("reserved");
  dt.attach(blob.data());
  dt.add_memory_regions();
  // A node with two reg entries gives two regions of the same name.
  const std::vector<Span> taken = {
      {0x1000, 0x1fff, "nvram@1000", Region::Arch},
      {0x3000, 0x3fff, "nvram@1000", Region::Arch},
      {blob_address, blob_address + blob.size - 1, ".dtb", Region::Root},
      {0x3e000000, 0x3effffff, "framebuffer@3e000000", Region::Arch},
  };
  EXPECT_EQ(spans(regions_list), taken);
  // Reservations go to regions_list alone; the RAM region stays whole even though the framebuffer
  // lies inside it.
  EXPECT_EQ(spans(ram_list), (std::vector<Span>{{0x0, 0x3fffffff, ".ram", Region::Ram}}));
  // The names are the node names inside the blob, which stays in place.
  const Region *nvram = regions_list.begin();
  EXPECT_GE(reinterpret_cast<const uint8_t *>(nvram->name), blob.data());
  EXPECT_LT(reinterpret_cast<const uint8_t *>(nvram->name), blob.data() + blob.size);
  // The blob's extent is its header's total size.
  EXPECT_EQ(fdt_totalsize(blob.data()), blob.size);
  EXPECT_EQ(output(), "");
}

// --- Release address --------------------------------------------------------

struct Release_case {
  const char *fixture;
  uint64_t address;
  std::string output;
};

TEST_F(Dt_test, ReleaseAddressIsTheOneSharedBySpinTableCpus) {
  const std::string sorry =
      "Sorry: Target uses core-specific CPU release addresses, but only one currently "
      "supported.\n";
  // When CPUs disagree, the first address is kept and each CPU that differs from it is reported,
  // hence two messages for cpus_differ. In cpus_3cells the leading cell is dropped, as for other
  // values wider than 64 bits.
  const Release_case cases[] = {
      {"cpus_spin", 0xd8, "DT[cpu@f]: Property 'device_type' does not hold a valid string."},
      {"cpus_psci_first", none, ""},
      {"cpus_psci_later", 0xd8, ""},
      {"cpus_differ", 0xd8, "DT[cpu@2]: " + sorry + "DT[cpu@3]: " + sorry},
      {"cpus_3cells", 0x2000000e0, "DT: Cell size 12 larger than provided storage type 8!\n"},
      {"memory", none, ""},  // no /cpus
  };
  for (const auto &c : cases) {
    Blob blob(c.fixture);
    Dt tree;
    tree.attach(blob.data());
    Fake::Console_capture local;
    EXPECT_EQ(tree.spin_release_addr(), c.address) << c.fixture;
    EXPECT_EQ(local.printed(), c.output) << c.fixture;
  }
}

// --- Nodes without a readable name -------------------------------------------

TEST_F(Dt_test, NodesWithoutReadableNameAreReportedByOffset) {
  Blob blob("unnamed.v3");
  // Both edits come before attach(), and the offset stays valid through the second one because
  // break_path() moves no bytes.
  int cpu1 = blob.break_path("/cpus/cpu@1");
  blob.break_path("/reserved-memory/framebuffer@3e000000");
  dt.attach(blob.data());
  ASSERT_EQ(dt.fdt, blob.data());
  // Confirms that the damage has the wanted effect; otherwise the checks below would pass through
  // the ordinary named path.
  EXPECT_EQ(fdt_get_name(blob.data(), cpu1, nullptr), nullptr);

  // The missing name affects only the message, where the node's offset takes its place; the
  // addresses are still read and compared.
  EXPECT_EQ(dt.spin_release_addr(), 0xd8u);
  EXPECT_EQ(output(), "DT[@" + std::to_string(cpu1) +
                          "]: Sorry: Target uses core-specific CPU release addresses, but "
                          "only one currently supported.\n");

  dt.add_memory_regions();
  // A reservation must not be lost with its name, so the region gets the fixed name ".reserved"
  // instead.
  const std::vector<Span> taken = {
      {blob_address, blob_address + blob.size - 1, ".dtb", Region::Root},
      {0x3e000000, 0x3effffff, ".reserved", Region::Arch},
  };
  EXPECT_EQ(spans(regions_list), taken);
}

}  // namespace

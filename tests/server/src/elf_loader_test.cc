/*
 * Runs the ELF loader against files built in memory and copied to fixed addresses in a fake RAM.
 * Loading has two phases that share the global regions_list: reserve_binary checks the image,
 * picks an offset and records the target regions, then load_binary uses that offset to copy the
 * segments and returns the moved entry address. A test therefore places a file first, reserves
 * next and loads last. Fatal errors surface as a Fake::Rebooted exception, and the captured
 * console text shows which check stopped the boot.
 */
#include "elf_loader.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "boot_modules/image_format.h"
#include "bootimage/image_writer.h"
#include "fakes/elf_writer.h"
#include "fakes/fake_image.h"
#include "fakes/memory_env.h"

namespace {

using Elf64::File_header;
using Elf64::Program_header;
using Fake::Bytes;
using Fake::Elf_writer;

// Lies inside the fake RAM, which runs from 0x10000000 to 0x13ffffff, and above most link
// addresses used here, so the files stay clear of the images' targets.
constexpr uint64_t module_area = 0x13000000;  // where the tests put ELF files

class Elf_loader_test : public ::testing::Test {
protected:
  Fake::Memory_env env;
  // Grows with each placed file and is not reset by init_regions_list, so a loop that empties the
  // list between cases still gets a fresh address for its next file.
  uint64_t next_module = module_area;
  unsigned module_index = 0;

  // Copies the file into RAM, reserves it as module data, returns its view.
  Module_view place(const Bytes &file, const char *name, const Bytes *attributes = nullptr) {
    // The address is used directly as a host pointer, so the fake RAM has to be mapped there
    // before this runs. The next file starts on a 4 KiB boundary: a file of 0x1234 bytes moves
    // next_module on by 0x2000.
    uint64_t at = next_module;
    memcpy(reinterpret_cast<void *>(at), file.data(), file.size());
    next_module += (file.size() + 0xfff) & ~0xfffULL;
    regions_list.add(Region::start_size(at, file.size(), module_region_name, Region::Boot,
                                        static_cast<short>(module_index++)));
    // The view's end is one past the last byte, unlike the inclusive end of a Region. The
    // attribute pointer skips the first four bytes of the encoded block and points into the
    // caller's buffer, which has to outlive the view.
    return {at, at + file.size(), name, attributes ? attributes->data() + 4 : nullptr};
  }
  // The end is the last byte taken, so a single page at 0x10000000 is passed as 0x10000000 and
  // 0x10000fff.
  void reserve(uint64_t begin, uint64_t end, const char *name = ".bootstrap") {
    regions_list.add(Region(begin, end, name, Region::Boot));
  }
  std::string out() const { return env.capture.lines(); }
  const uint8_t *mem(uint64_t addr) { return reinterpret_cast<const uint8_t *>(addr); }
};

// Collects what the walker passes to record. The default of -1 matches no count of segments, so
// the walk then runs to its end.
struct Visit {
  std::vector<Segment> seen;
  int stop_at = -1;
};

// Returns 42 to stop the walk, a value that differs from both the walker's 0 for success and its
// -1 for a broken image. The segment is stored before the count is compared, so the one that stops
// the walk is in the list too.
int record(void *context, const Segment &s) {
  Visit &v = *static_cast<Visit *>(context);
  v.seen.push_back(s);
  return static_cast<int>(v.seen.size()) == v.stop_at ? 42 : 0;
}

TEST_F(Elf_loader_test, WalkerPassesEveryHeaderButNullWithItsKindAndTheEntry) {
  // Six program headers go in and five visits are expected, because the one of type 0 is skipped.
  // The unknown type at the end still has to arrive, as Other.
  Bytes file = Elf_writer()
                   .entry(0x10001234)
                   .load(0x10000000, Fake::pattern(0x20, 1), 0x40, 0x10000)
                   .header(0, 0x1, 0x1)
                   .header(2, 0x10000100, 0x10)
                   .header(0x10, 0x10001000, 0x1000)
                   .header(0x11, 0x10002000, 0xc0)
                   .header(0x6474e551, 0, 0)  // GNU stack: Other
                   .build();
  Module_view m = place(file, "k");
  Visit v;
  // Starts with text so that the check below proves the walker itself sets an empty string on
  // success.
  const char *error = "unset";
  uint64_t entry = 0;
  EXPECT_EQ(for_each_segment(m, record, &v, &error, &entry), 0);
  EXPECT_STREQ(error, "");
  EXPECT_EQ(entry, 0x10001234u);
  ASSERT_EQ(v.seen.size(), 5u);
  const Segment_kind kinds[] = {Segment_kind::Load, Segment_kind::Dynamic, Segment_kind::Kip,
                                Segment_kind::Kernel_options, Segment_kind::Other};
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(v.seen[i].kind, kinds[i]) << i;
  const Segment &load = v.seen[0];
  EXPECT_EQ(load.paddr, 0x10000000u);
  EXPECT_EQ(load.filesz, 0x20u);
  EXPECT_EQ(load.memsz, 0x40u);
  EXPECT_EQ(load.align, 0x10000u);
  // The offset counts from the start of the module, so adding m.start gives the address of the
  // segment's file bytes.
  EXPECT_EQ(memcmp(mem(m.start + load.offset), Fake::pattern(0x20, 1).data(), 0x20), 0);
}

TEST_F(Elf_loader_test, WalkerStopsWithTheVisitorsValue) {
  Bytes file = Elf_writer().header(2, 0, 8).header(2, 0, 8).header(2, 0, 8).build();
  Module_view m = place(file, "k");
  Visit v;
  v.stop_at = 2;
  // Left unset on purpose of the check: the walker has to write the empty string also when the
  // visitor ends the walk early.
  const char *error;
  EXPECT_EQ(for_each_segment(m, record, &v, &error), 42);
  EXPECT_EQ(v.seen.size(), 2u);
  EXPECT_STREQ(error, "");
}

// One way to damage good_image and the reason expected for it. Each function gets a fresh copy, so
// exactly one fault is present at a time.
struct Bad_image {
  const char *what;
  void (*corrupt)(Bytes &);
  const char *error;
};

// Several values make a plain sum wrap to a small number that would look valid. A file offset of
// ~0 - 4 plus 0x100 bytes gives 0xfb, and a physical address of ~0 - 0x10 plus 0x100 gives 0xef,
// so the limits have to be tested without trusting the sum. Setting the file size to f.size() also
// exceeds the memory size of 0x100; the expected text shows that the module's bounds are checked
// before the two sizes are compared.
const Bad_image bad_images[] = {
    {"not ELF", [](Bytes &f) { f[1] = 'X'; }, "no ELF executable"},
    {"shorter than the ELF header", [](Bytes &f) { f.resize(40); }, "no ELF executable"},
    {"x86-64", [](Bytes &f) { Fake::put(f, 0, File_header::e_machine, 62); },
     "wrong ELF architecture"},
    {"32-bit", [](Bytes &f) { Fake::put(f, 0, File_header::ei_class, 1); },
     "wrong ELF architecture"},
    {"big-endian", [](Bytes &f) { Fake::put(f, 0, File_header::ei_data, 2); },
     "wrong ELF architecture"},
    {"header table beyond the module", [](Bytes &f) { Fake::put(f, 0, File_header::e_phnum, 300); },
     "program header table outside the module"},
    {"header table offset beyond the module",
     [](Bytes &f) { Fake::put(f, 0, File_header::e_phoff, ~0ULL - 8); },
     "program header table outside the module"},
    {"header entries too small", [](Bytes &f) { Fake::put(f, 0, File_header::e_phentsize, 32); },
     "program header entries too small"},
    {"file data beyond the module",
     [](Bytes &f) { Fake::put(f, Elf_writer::phdr(0), Program_header::p_filesz, f.size()); },
     "segment data outside the module"},
    {"file offset wraps",
     [](Bytes &f) { Fake::put(f, Elf_writer::phdr(0), Program_header::p_offset, ~0ULL - 4); },
     "segment data outside the module"},
    {"more file than memory bytes",
     [](Bytes &f) { Fake::put(f, Elf_writer::phdr(0), Program_header::p_memsz, 0x10); },
     "segment file size above its memory size"},
    {"segment wraps the address space",
     [](Bytes &f) { Fake::put(f, Elf_writer::phdr(0), Program_header::p_paddr, ~0ULL - 0x10); },
     "segment beyond the address space"},
};

Bytes good_image() { return Elf_writer().load(0x10100000, Fake::pattern(0x100, 3)).build(); }

TEST_F(Elf_loader_test, WalkerRejectsBrokenImagesWithTheirReason) {
  for (const Bad_image &bad : bad_images) {
    Bytes file = good_image();
    bad.corrupt(file);
    Module_view m = place(file, "k");
    Visit v;
    const char *error = nullptr;
    EXPECT_EQ(for_each_segment(m, record, &v, &error), -1) << bad.what;
    EXPECT_STREQ(error, bad.error) << bad.what;
    // The image has a single segment, so an empty list means the check fails before the visitor
    // sees that segment.
    EXPECT_TRUE(v.seen.empty()) << bad.what;
  }
}

TEST_F(Elf_loader_test, PhaseOneStopsOnABrokenImage) {
  Bytes file = good_image();
  Fake::put(file, 0, File_header::e_machine, 62);
  Module_view m = place(file, "kernel");
  uint64_t offset;
  // The call ends in the exception instead of returning, so offset stays unset and is not read.
  // The last argument is the alignment wanted for a kernel that has to move, here 2 MiB.
  EXPECT_THROW(reserve_binary(m, Region::Kern, &offset, 0x200000), Fake::Rebooted);
  EXPECT_NE(out().find("  Scanning kernel\n\nCould not gather load section infos (wrong ELF "
                       "architecture)\n\n\e[1mKey press reboots"),
            std::string::npos)
      << out();
}

TEST_F(Elf_loader_test, PhaseTwoStopsOnABrokenImage) {
  Bytes file = good_image();
  Module_view m = place(file, "kernel");
  uint64_t offset;
  reserve_binary(m, Region::Kern, &offset, 0x200000);
  // Damages the file after the first phase has accepted it, so the failure has to come from the
  // check that load_binary makes itself. The module has a name, hence the output says "kernel" and
  // not the fallback "[KERNEL]".
  const_cast<uint8_t *>(mem(m.start))[0] = 0;
  EXPECT_THROW(load_binary(m, "[KERNEL]", offset), Fake::Rebooted);
  EXPECT_NE(out().find("  Loading kernel\nCan't load module (no ELF executable)\n\n\n"),
            std::string::npos)
      << out();
}

TEST_F(Elf_loader_test, ImagesGoWhereLinkedWithTheRegionsOfTheirRole) {
  // The sub-type and flag are not passed to reserve_binary; it derives them from the type, for
  // example 7 and true for Root.
  struct Role {
    Region::Type type;
    uint8_t sub_type;
    bool flag;
  } roles[] = {{Region::Kern, 0, false}, {Region::Zorbin, 0, true}, {Region::Root, 7, true}};
  uint64_t linked = 0x10400000;
  for (const Role &role : roles) {
    Bytes file = Elf_writer()
                     .load(linked, Fake::pattern(0x800, 5), 0x2000)
                     .load(linked + 0x3000, Fake::pattern(0x10, 6))
                     .build();
    Module_view m = place(file, "prog");
    // A value other than 0, so the check below proves that reserve_binary writes the offset also
    // when nothing moves.
    uint64_t offset = 99;
    reserve_binary(m, role.type, &offset, role.type == Region::Kern ? 0x200000 : 0);
    EXPECT_EQ(offset, 0u);
    // Equal begin and end describe one byte, which makes this a lookup of the region that holds
    // the address.
    Region *r = regions_list.find_overlap(Region(linked, linked));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->begin(), linked);
    // The region covers the memory size of 0x2000 and not just the 0x800 bytes in the file, since
    // the rest is zero-filled while loading.
    EXPECT_EQ(r->end(), linked + 0x1fff);
    EXPECT_EQ(r->type, role.type);
    EXPECT_EQ(r->sub_type, role.sub_type);
    EXPECT_EQ(r->flag, role.flag);
    EXPECT_STREQ(r->name, "prog");
    Region *second = regions_list.find_overlap(Region(linked + 0x3000, linked + 0x3000));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->end(), linked + 0x300f);
    // One MiB is more than the 0x3010 bytes an image spans, so the three roles share one list
    // without overlapping.
    linked += 0x100000;
  }
}

TEST_F(Elf_loader_test, ModuleWithoutNameGetsUnknownRegionName) {
  // A null name exercises both fallbacks: the region is called ".[Unknown]" and the output uses
  // the text given to load_binary.
  Module_view m = place(Elf_writer().load(0x10400000, Fake::pattern(0x10, 1)).build(), nullptr);
  uint64_t offset;
  reserve_binary(m, Region::Root, &offset, 0);
  EXPECT_STREQ(regions_list.find_overlap(Region(0x10400000, 0x10400000))->name, ".[Unknown]");
  load_binary(m, "[ROOTTASK]", offset);
  EXPECT_NE(out().find("  Loading [ROOTTASK]\n"), std::string::npos) << out();
}

// The offset printed is the expected base minus the linked address, with its sign: 0x10001000 -
// 0x00400000 is +0xfc01000, and 0x10001000 - 0x12000000 is -0x1fff000. With the first page taken,
// the lowest free page is 0x10001000, while the kernel's 2 MiB alignment pushes it to 0x10200000.
struct Relocation_case {
  const char *what;
  uint64_t linked;
  bool reloc_attribute;
  Region::Type type;
  uint64_t expected_base;
  const char *loading_line;
};

// RAM 0x10000000..0x13ffffff; [0x10000000, 0x10000fff] is taken.
const Relocation_case relocations[] = {
    {"outside RAM, moved up", 0x00400000, false, Region::Root, 0x10001000,
     "  Loading roottask (offset +0xfc01000)\n"},
    {"reloc attribute, moved down", 0x12000000, true, Region::Root, 0x10001000,
     "  Loading roottask (offset -0x1fff000)\n"},
    {"kernel aligned to 2 MiB", 0x00400000, false, Region::Kern, 0x10200000,
     "  Loading roottask (offset +0xfe00000)\n"},
    {"linked place taken", 0x10000000, false, Region::Zorbin, 0x10001000,
     "  Loading roottask (offset +0x1000)\n"},
};

TEST_F(Elf_loader_test, RelocatableImagesMoveToTheLowestSuitableFreeRam) {
  reserve(0x10000000, 0x10000fff);
  Bytes reloc = bootimage::encode_attribute_block({{"reloc", "1"}});
  for (const Relocation_case &c : relocations) {
    SCOPED_TRACE(c.what);
    // Empties the list, because the previous case's image would otherwise hold 0x10001000, the
    // base that three of the four cases expect.
    init_regions_list();
    reserve(0x10000000, 0x10000fff);
    env.capture.console.text.clear();
    Bytes code = Fake::pattern(0x1800, 9);
    // Header type 2 is Dynamic, which an image needs to be movable. The entry is given relative to
    // the linked address, so that the returned one shows whether it moved along.
    Bytes file = Elf_writer()
                     .entry(c.linked + 0x40)
                     .load(c.linked, code, 0x2000, 0x1000)
                     .header(2, c.linked + 0x1800, 0x100)
                     .build();
    Module_view m = place(file, "roottask", c.reloc_attribute ? &reloc : nullptr);
    uint64_t offset;
    reserve_binary(m, c.type, &offset, c.type == Region::Kern ? 0x200000 : 0);
    // For a move downwards the unsigned offset wraps: 0x12000000 plus the 64-bit value of
    // -0x1fff000 gives 0x10001000 again.
    EXPECT_EQ(c.linked + offset, c.expected_base);
    EXPECT_TRUE(regions_list.find_overlap(Region(c.expected_base, c.expected_base)));
    uint64_t entry = load_binary(m, "[ROOTTASK]", offset);
    EXPECT_EQ(entry, c.expected_base + 0x40);
    EXPECT_EQ(memcmp(mem(c.expected_base), code.data(), code.size()), 0);
    EXPECT_NE(out().find(c.loading_line), std::string::npos) << out();
  }
}

TEST_F(Elf_loader_test, ImagesThatCannotOrNeedNotMoveStayWhereLinked) {
  Bytes reloc = bootimage::encode_attribute_block({{"reloc", "1"}});
  Bytes empty_reloc = bootimage::encode_attribute_block({{"reloc", ""}});
  // All the images are linked at 0x12000000, which is free RAM, so staying there is possible. Each
  // lacks one thing needed for a move: a Dynamic header, a non-zero size in it, a value for the
  // reloc attribute, or more than one byte of image.
  struct Case {
    const char *what;
    Bytes file;
    const Bytes *attributes;
  } cases[] = {
      {"no Dynamic header", Elf_writer().load(0x12000000, Fake::pattern(0x100, 1)).build(), &reloc},
      {"Dynamic header of size 0",
       Elf_writer().load(0x12000000, Fake::pattern(0x100, 1)).header(2, 0x12000000, 0).build(),
       &reloc},
      {"empty reloc value",
       Elf_writer().load(0x12000000, Fake::pattern(0x100, 1)).header(2, 0x12000000, 8).build(),
       &empty_reloc},
      {"one-byte image",
       Elf_writer().load(0x12000000, Fake::pattern(1, 1)).header(2, 0x12000000, 8).build(), &reloc},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    init_regions_list();
    Module_view m = place(c.file, "prog", c.attributes);
    uint64_t offset = 99;
    reserve_binary(m, Region::Root, &offset, 0);
    EXPECT_EQ(offset, 0u);
  }
}

TEST_F(Elf_loader_test, NonRelocatableImageAtATakenPlaceStopsWithTheOverlapReport) {
  reserve(0x10400000, 0x10400fff);
  // Covers 0x10400800 to 0x104008ff, in the middle of the taken page. Without a Dynamic header the
  // image cannot move away, so the overlap is fatal. The report prints region names without their
  // leading dot.
  Module_view m = place(Elf_writer().load(0x10400800, Fake::pattern(0x100, 1)).build(), "prog");
  uint64_t offset;
  EXPECT_THROW(reserve_binary(m, Region::Root, &offset, 0), Fake::Rebooted);
  EXPECT_NE(out().find("  New region for list regions:\t    [ 10400800,  104008ff] {      100} "
                       "Root   prog\n  overlaps with:         \t    [ 10400000,  10400fff] "
                       "{     1000} Boot   bootstrap\nRegions of list 'regions'\n"),
            std::string::npos)
      << out();
  EXPECT_NE(out().find("region overlap\n"), std::string::npos);
}

TEST_F(Elf_loader_test, ModuleDataDoesNotCountAsTaken) {
  // The image is linked where its own file lies: the file moves away later.
  Bytes file = Elf_writer().load(module_area, Fake::pattern(0x100, 1)).header(2, 0, 8).build();
  Module_view m = place(file, "prog");
  uint64_t offset = 99;
  reserve_binary(m, Region::Root, &offset, 0);
  // The Dynamic header would let the image move, so an offset of 0 means that the target was
  // judged free although the module's own region lies there.
  EXPECT_EQ(offset, 0u);
}

// A segment outside RAM stops the boot when the image is reserved, before
// anything reads or writes its target (nor is any of it reserved), also
// when an earlier segment lies in RAM and the outside one has no file bytes.
TEST_F(Elf_loader_test, NonRelocatableImageOutsideRamStopsWhenReserved) {
  // The printed end is one past the last byte and follows from the memory size: 0x400000 + 0x200
  // gives 400200, although the file holds just 0x100 bytes. The last image starts in RAM, but its
  // end of 0x14001000 lies 0x1000 bytes past the RAM's.
  struct Case {
    const char *what;
    Elf_writer writer;
    Region::Type type;
    const char *region;
  } cases[] = {
      {"below RAM", Elf_writer().load(0x00400000, Fake::pattern(0x100, 1), 0x200), Region::Root,
       " Binary region: 400000 - 400200\n"},
      {"a zero-filled segment at 0 after one in RAM",
       Elf_writer().load(0x10400000, {}, 0xe800).load(0, {}, 0xff), Region::Kern,
       " Binary region: 0 - ff\n"},
      {"reaching past the end of RAM",
       Elf_writer().load(0x13fff000, Fake::pattern(0x10, 2), 0x2000), Region::Zorbin,
       " Binary region: 13fff000 - 14001000\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    init_regions_list();
    env.capture.console.text.clear();
    Module_view m = place(c.writer.build(), "prog");
    uint64_t offset;
    EXPECT_THROW(reserve_binary(m, c.type, &offset, 0), Fake::Rebooted);
    EXPECT_NE(out().find(std::string("  Scanning prog\nTo be loaded binary region is out of memory "
                                     "region.\n") +
                         c.region +
                         "  RAM: 0000000010000000 - 0000000013ffffff: 65536kB\n"
                         "Binary outside memory\n"),
              std::string::npos)
        << out();
    // The module's file lies in RAM, so its own region passes. A region of a segment outside RAM
    // would show up here if it had been added before the stop.
    for (const Region &r : regions_list)
      EXPECT_FALSE(r.begin() < 0x10000000 || r.end() > 0x13ffffff)
          << "reserved outside RAM: " << std::hex << r.begin() << "-" << r.end();
  }
}

TEST_F(Elf_loader_test, NoFreeRamForARelocatedImageIsFatal) {
  // Leaves at most the 16 MiB from 0x13000000 on, while the image needs 32 MiB. It is linked below
  // RAM, so it cannot stay where it is either.
  reserve(0x10000000, 0x12ffffff);
  Bytes file =
      Elf_writer().load(0x00400000, Fake::pattern(0x10, 1), 0x2000000).header(2, 0, 8).build();
  Module_view m = place(file, "prog");
  uint64_t offset;
  EXPECT_THROW(reserve_binary(m, Region::Root, &offset, 0), Fake::Rebooted);
  EXPECT_NE(out().find("Not enough free memory to load binary\n"), std::string::npos) << out();
}

TEST_F(Elf_loader_test, SegmentsAreCopiedAndZeroFilledAtAnyAlignment) {
  // Target and file position are shifted independently, so the copy has to work when source and
  // destination are aligned differently, as with 0x10600000 and a shift of 5.
  struct Case {
    uint64_t target;
    unsigned file_misalign;
  } cases[] = {{0x10400000, 0}, {0x10500003, 0}, {0x10600000, 5}, {0x10700001, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target + c.file_misalign);
    // The seed comes from the target address, 4 for 0x10400000 up to 7 for 0x10700001, so bytes
    // left from another case would not compare equal.
    Bytes data = Fake::pattern(0x1234, static_cast<uint8_t>(c.target >> 20));
    Elf_writer w;
    w.segment(Fake::pt_load, c.target, data, 0x3000, 1, c.file_misalign);
    Module_view m = place(w.build(), "prog");
    // Dirties the target and 16 guard bytes on either side, 0x10 + 0x3000 + 0x10 in all. The zero
    // fill is thus proved by the loader's writes, and the guards show that it stays within the
    // segment.
    env.ram.fill(c.target - 0x10, 0xee, 0x3020);
    uint64_t offset;
    reserve_binary(m, Region::Root, &offset, 0);
    load_binary(m, "[ROOTTASK]", offset);
    EXPECT_EQ(memcmp(mem(c.target), data.data(), 0x1234), 0);
    Bytes zeros(0x3000 - 0x1234, 0);
    EXPECT_EQ(memcmp(mem(c.target + 0x1234), zeros.data(), zeros.size()), 0);
    EXPECT_EQ(mem(c.target - 1)[0], 0xee);
    EXPECT_EQ(mem(c.target + 0x3000)[0], 0xee);
  }
}

TEST_F(Elf_loader_test, LoadingReleasesTheFileBytesAndLabelsTheSegments) {
  // Two modules back to back in one merged region; the second's size is not
  // a multiple of 4 KiB, so only its exact bytes can be cut out.
  Bytes a = Elf_writer().load(0x10400000, Fake::pattern(0x1800, 1)).build();
  Bytes b = Elf_writer().load(0x10500000, Fake::pattern(0x900, 2)).build();
  // Places b on the first page boundary after a, as place() would, but by hand, because both files
  // have to share the one region added below.
  uint64_t a_at = 0x11000000, b_at = 0x11000000 + ((a.size() + 0xfff) & ~0xfffULL);
  memcpy(reinterpret_cast<void *>(a_at), a.data(), a.size());
  memcpy(reinterpret_cast<void *>(b_at), b.data(), b.size());
  regions_list.add(Region(a_at, b_at + b.size() - 1, module_region_name, Region::Root, 7));
  Module_view ma{a_at, a_at + a.size(), "a", nullptr}, mb{b_at, b_at + b.size(), "b", nullptr};
  uint64_t oa, ob;
  reserve_binary(ma, Region::Root, &oa, 0);
  reserve_binary(mb, Region::Root, &ob, 0);
  // Loads the later module first, so the shared region has to survive being shortened and still be
  // found for a.
  load_binary(mb, "[ROOTTASK]", ob);
  load_binary(ma, "[ROOTTASK]", oa);
  // The range includes any padding between a's last byte and b's page, so that must be released as
  // well as the files themselves.
  EXPECT_FALSE(regions_list.find_overlap(Region(a_at, b_at + b.size() - 1)));
  EXPECT_STREQ(regions_list.find_overlap(Region(0x10400000, 0x10400000))->name, "a");
  EXPECT_STREQ(regions_list.find_overlap(Region(0x10500000, 0x10500000))->name, "b");
}

TEST_F(Elf_loader_test, LoadingWithoutReservedTargetIsFatal) {
  Module_view m = place(Elf_writer().load(0x10400000, Fake::pattern(0x10, 1)).build(), "prog");
  // With no reserve_binary before it, the list holds the module's file but nothing at 0x10400000,
  // and the loader stops instead of writing to memory that nobody reserved.
  EXPECT_THROW(load_binary(m, "[ROOTTASK]", 0), Fake::Rebooted);
  EXPECT_NE(out().find("could not find 10400000\nRegions of list 'regions'\n"), std::string::npos)
      << out();
  EXPECT_NE(out().find("Oops: region for module not found\n\n"), std::string::npos);
}

TEST_F(Elf_loader_test, LoaderRegionSpansImageBaseToLoaderEndInPhysicalAddresses) {
  uint8_t info[Boot_image::Image_info::size] = {};
  // Stores the one field the test needs; the rest of the block stays zero.
  Le::store(info, Boot_image::Image_info::loader_end, 0x10234567);
  Fake::Image_state::get().point_at(0x10200000, 0, info);
  // Makes physical addresses differ from the loader's own, so both ends have to be translated:
  // 0x10200000 becomes 0x10201000, and the exclusive end 0x10234567 becomes the last byte
  // 0x10235566.
  env.platform.phys_shift = 0x1000;
  Region r = loader_region();
  EXPECT_EQ(r.begin(), 0x10201000u);
  EXPECT_EQ(r.end(), 0x10235566u);
  EXPECT_STREQ(r.name, ".bootstrap");
  EXPECT_EQ(r.type, Region::Boot);
  EXPECT_EQ(r.sub_type, 0);
}

}  // namespace

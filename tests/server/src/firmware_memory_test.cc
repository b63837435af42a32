// The firmware's memory and the loader's stack in the regions list: a fake
// UEFI memory map against the RAM list, the loader's image and what the
// list already holds.
#include "firmware_memory.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "boot_modules/image_format.h"
#include "fakes/fake_firmware.h"
#include "fakes/fake_image.h"
#include "fakes/fake_machine.h"
#include "fakes/memory_env.h"
#include "uefi/efi_support.h"

namespace {

// RAM 0x10000000-0x13ffffff; the loader image (module area included) at
// 0x12000000-0x1203ffff, its own code and data to 0x1200ffff.
constexpr uint64_t image_base = 0x12000000, image_size = 0x40000, loader_end = 0x12010000;
constexpr uint64_t pool_base = 0x30000000;  // the firmware's own pages, outside RAM

// One entry of the fake memory map: first is an address, while pages counts units of 4 KiB, so
// 0x10100000 with 4 pages ends at 0x10103fff.
struct Range {
  uint32_t type;
  uint64_t first, pages;
};

class Firmware_memory_test : public ::testing::Test {
protected:
  // The members are declared further down but are constructed before this body runs, so info and
  // firmware are ready to use here.
  Firmware_memory_test() {
    Le::store(info, Boot_image::Image_info::loader_end, loader_end);
    Fake::Image_state::get().point_at(image_base, image_size, info);
    // The size is in bytes and gives 16 pages, the number that the last test takes to leave the
    // pool empty.
    firmware.offer_pages(pool_base, 0x10000);
    efi_support.system_table = firmware.table();
  }

  // Writes the list as one string in list order, with inclusive ends, so that a single comparison
  // also catches extra, missing or unmerged regions.
  std::string regions() {
    std::string out;
    char buf[120];
    for (Region &r : regions_list) {
      snprintf(buf, sizeof buf, "%llx-%llx %s;", r.begin(), r.end(), r.name ? r.name : "-");
      out += buf;
    }
    return out;
  }

  Fake::Memory_env env;
  Fake::Firmware firmware;
  uint8_t info[Boot_image::Image_info::size] = {};
};

TEST_F(Firmware_memory_test, UsedRangesInRamAreReservedAroundTheImageAndWhatIsTaken) {
  struct Case {
    const char *what;
    std::vector<Range> map;
    uint64_t stack_pointer;  // 0: the host's stack, in no RAM region
    const char *regions;     // after reserve_firmware_memory
    uint64_t listed = 0;     // a page the list holds besides .mpspin; 0: none
  };
  // Two cases by number: 0x80 pages from 0x11ff0000 end at 0x1206ffff, and cutting out the image
  // at 0x12000000-0x1203ffff leaves the two pieces expected. For a stack pointer of 0x11000ff8 the
  // page is 0x11000000, so 0x20000 bytes on either side give 0x10fe0000 to 0x11020fff. Where that
  // would leave the RAM, as with 0x10010008, the region starts at the RAM's first byte.
  const Case cases[] = {
      {"every type but conventional memory",
       {{EfiBootServicesData, 0x10100000, 4},
        {EfiConventionalMemory, 0x10104000, 16},
        {EfiRuntimeServicesCode, 0x10200000, 1},
        {EfiACPIReclaimMemory, 0x10300000, 2}},
       0,
       "10100000-10103fff .firmware;10200000-10200fff .firmware;10300000-10301fff .firmware;"
       "10400000-10400fff .mpspin;"},
      {"only what lies in RAM",
       {{EfiMemoryMappedIO, 0x3f000000, 0x1000}, {EfiReservedMemoryType, 0x13ff0000, 0x20}},
       0,
       "10400000-10400fff .mpspin;13ff0000-13ffffff .firmware;"},
      {"the loader's whole image is left to its own regions",
       {{EfiLoaderCode, 0x11ff0000, 0x80}},
       0,
       "10400000-10400fff .mpspin;11ff0000-11ffffff .firmware;12040000-1206ffff .firmware;"},
      {"a listed region stays as it is, the range goes around it",
       {{EfiReservedMemoryType, 0x103ff000, 3}},
       0,
       "103ff000-103fffff .firmware;10400000-10400fff .mpspin;10401000-10401fff .firmware;"},
      {"a range over two listed regions: only the gaps around both",
       {{EfiReservedMemoryType, 0x103ff000, 5}},
       0,
       "103ff000-103fffff .firmware;10400000-10400fff .mpspin;10401000-10401fff .firmware;"
       "10402000-10402fff .listed;10403000-10403fff .firmware;",
       0x10402000},
      {"neighbours become one region, in either order",
       {{EfiBootServicesCode, 0x10502000, 2},
        {EfiBootServicesData, 0x10500000, 2},
        {EfiLoaderData, 0x10600000, 1},
        {EfiRuntimeServicesData, 0x10601000, 1}},
       0,
       "10400000-10400fff .mpspin;10500000-10503fff .firmware;10600000-10601fff .firmware;"},
      {"the stack: the used range that holds the stack pointer, before the rest",
       {{EfiBootServicesData, 0x13f00000, 0x80}, {EfiBootServicesCode, 0x13f80000, 0x80}},
       0x13f81230,
       "10400000-10400fff .mpspin;13f00000-13f7ffff .firmware;13f80000-13ffffff .stack;"},
      {"a stack in free memory: 128 KiB on either side of its page",
       {{EfiConventionalMemory, 0x10000000, 0x4000}, {EfiBootServicesData, 0x13f00000, 1}},
       0x11000ff8,
       "10400000-10400fff .mpspin;10fe0000-11020fff .stack;13f00000-13f00fff .firmware;"},
      {"a stack without a map, in the first 128 KiB of RAM: cut to the RAM",
       {},
       0x10010008,
       "10000000-10030fff .stack;10400000-10400fff .mpspin;"},
      {"a stack without a map, below the top of RAM: cut to the RAM",
       {},
       0x13fffff0,
       "10400000-10400fff .mpspin;13fdf000-13ffffff .stack;"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    init_regions_list();
    // Present in each case as a region that was listed earlier. It has to come through both the
    // reservation and the release unchanged.
    regions_list.add(Region(0x10400000, 0x10400fff, ".mpspin", Region::Arch));
    if (c.listed)
      regions_list.add(Region(c.listed, c.listed + 0xfff, ".listed", Region::Root));
    firmware.memory_map.clear();
    for (const Range &r : c.map)
      firmware.add_memory(r.type, r.first, r.pages);
    // Has to be set before the reservation, which uses it to tell the stack's range from the
    // firmware's other ones.
    Fake::Machine::get().stack_pointer = c.stack_pointer;

    reserve_firmware_memory();
    EXPECT_EQ(regions(), c.regions);
    for (Region &r : regions_list)
      if (r.name == firmware_region_name || r.name == stack_region_name) {
        EXPECT_EQ(r.type, Region::Boot) << "the kernel gets no descriptor for it";
      }
    // Reading the map needs pages borrowed from the firmware itself, and a page kept would show up
    // here as still in use.
    EXPECT_EQ(firmware.pages_in_use(), 0u) << "the pages lent for the map are given back";

    // Removes the firmware and stack regions again, leaving exactly what was listed before the
    // reservation.
    release_firmware_memory();
    EXPECT_EQ(regions(), c.listed ? "10400000-10400fff .mpspin;10402000-10402fff .listed;"
                                  : "10400000-10400fff .mpspin;");
  }
}

// UEFI lets a descriptor be larger than the structure: the map is walked by
// the size the firmware reports.
TEST_F(Firmware_memory_test, TheMapIsWalkedByTheFirmwaresDescriptorSize) {
  // With a reported size of 48 the second descriptor starts at byte 48. Stepping by the
  // structure's size instead would read it from the wrong place.
  for (UINTN size : {sizeof(EFI_MEMORY_DESCRIPTOR), UINTN(48), UINTN(64)}) {
    SCOPED_TRACE(size);
    init_regions_list();
    firmware.descriptor_size = size;
    firmware.memory_map.clear();
    firmware.add_memory(EfiBootServicesData, 0x10100000, 1);
    // Free memory right after a used page: if this descriptor were misread as used, the first
    // region would grow past 0x10100fff.
    firmware.add_memory(EfiConventionalMemory, 0x10101000, 1);
    firmware.add_memory(EfiRuntimeServicesData, 0x10800000, 1);
    reserve_firmware_memory();
    EXPECT_EQ(regions(), "10100000-10100fff .firmware;10800000-10800fff .firmware;");
  }
}

// Without boot services, or without pages to read the map into, only the
// stack is known.
TEST_F(Firmware_memory_test, WithoutAMapOnlyTheStackIsReserved) {
  firmware.add_memory(EfiBootServicesData, 0x10100000, 1);
  Fake::Machine::get().stack_pointer = 0x13fff000;
  // Stands for a start without UEFI. The map still holds a used range at 0x10100000, which must
  // not turn up in the list.
  efi_support.system_table = nullptr;
  reserve_firmware_memory();
  EXPECT_EQ(regions(), "13fdf000-13ffffff .stack;");

  init_regions_list();
  efi_support.system_table = firmware.table();
  // Takes all 16 pages, so there is nowhere to read the map into. The stack pointer is still set
  // and gives the same region as before: its page minus 0x20000 is 0x13fdf000, and the upper end
  // is cut to the RAM.
  ASSERT_EQ(efi_support.allocate_pages(16, ~0ULL), pool_base);  // every page of the pool
  reserve_firmware_memory();
  EXPECT_EQ(regions(), "13fdf000-13ffffff .stack;");
}

}  // namespace

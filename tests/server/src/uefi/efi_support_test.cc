#include "uefi/efi_support.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "fakes/fake_firmware.h"
#include "fakes/loader_state.h"
#include "fakes/recording_console.h"
#include "uefi/efi_console.h"
#include "uefi/output.h"

namespace {

class Efi_support_test : public ::testing::Test {
protected:
  void start() { efi_support.start_up(image, firmware.table()); }

  Fake::Loader_state_reset loader_state;  // efi_support among it
  Fake::Firmware firmware;
  Fake::Console_restore console_restore;
  Console *const previous = console_restore.previous;
  EFI_HANDLE image = reinterpret_cast<EFI_HANDLE>(0x1234);
  int acpi20 = 20;
};

const std::u16string banner = u"EFI Q9::Bootstrap\n\r";
const std::u16string no_rsdp = u"No RSDP found in EFI system table\n\r";

// The RSDP is the ACPI 2.0 table wherever it stands, else the ACPI 1.0 one,
// else none with a report; the loader goes on in every case.
TEST(Efi_support, FindsTheRsdpPreferringAcpi20) {
  const EFI_GUID unrelated = {0x1, 0x2, 0x3, {0}};
  int acpi20 = 20, acpi10 = 10, other = 0;
  EFI_HANDLE image = reinterpret_cast<EFI_HANDLE>(0x1234);
  Console *previous = rt::get_console();
  struct Case {
    const char *what;
    std::vector<std::pair<EFI_GUID, void *>> tables;
    void *rsdp;
    std::vector<std::u16string> printed;
  };
  const Case cases[] = {
      {"2.0 after 1.0",
       {{Fake::acpi_10_guid, &acpi10}, {Fake::acpi_20_guid, &acpi20}},
       &acpi20,
       {banner}},
      {"2.0 before 1.0",
       {{Fake::acpi_20_guid, &acpi20}, {Fake::acpi_10_guid, &acpi10}},
       &acpi20,
       {banner}},
      {"only 1.0", {{unrelated, &other}, {Fake::acpi_10_guid, &acpi10}}, &acpi10, {banner}},
      {"none", {{unrelated, &other}}, nullptr, {banner, no_rsdp}},
      {"no tables at all", {}, nullptr, {banner, no_rsdp}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Fake::Firmware fw;
    for (const auto &t : c.tables)
      fw.add_config_table(t.first, t.second);
    efi_support = Efi_support();
    efi_support.rsdp = 0xdead;
    efi_support.start_up(image, fw.table());
    EXPECT_EQ(efi_support.rsdp, reinterpret_cast<uintptr_t>(c.rsdp));
    EXPECT_EQ(fw.print_calls, c.printed);
    EXPECT_EQ(fw.initialize_calls, 1u);
    EXPECT_EQ(fw.initialized_image, image);
    EXPECT_EQ(fw.initialized_table, fw.table());
    EXPECT_EQ(efi_support.image, image);
    EXPECT_EQ(efi_support.system_table, fw.table());
    // The console now writes through this firmware: restore it before it goes.
    rt::fflush_stdout();
    rt::set_console(previous);
    efi_support = Efi_support();
  }
}

TEST_F(Efi_support_test, BannerComesFirstThenTheUefiConsoleCarriesOutput) {
  firmware.add_config_table(Fake::acpi_20_guid, &acpi20);
  rt::set_console(nullptr);
  rt::printf("before\n");  // no console yet: discarded
  start();
  EXPECT_EQ(rt::get_console(), &efi_console);
  rt::printf("after\n");
  EXPECT_EQ(firmware.output_text(), "EFI Q9::Bootstrap\n\rafter\r\n");
}

// The reset is the firmware's cold reset; without a firmware to ask, the call
// returns and the caller stops.
TEST_F(Efi_support_test, ResetAsksTheFirmwareForAColdReset) {
  efi_support.reset_cold();  // before start_up: no system table
  efi_support.system_table = firmware.table();
  EXPECT_THROW(efi_support.reset_cold(), Fake::Firmware_reset);
  EXPECT_EQ(firmware.resets, std::vector<EFI_RESET_TYPE>{EfiResetCold});
  firmware.table()->RuntimeServices = nullptr;
  efi_support.reset_cold();
  EXPECT_EQ(firmware.resets.size(), 1u);
}

}  // namespace

// The loaded image comes from the protocol of the loader's own handle; any
// other handle's, or none, is no answer.
TEST_F(Efi_support_test, LoadedImageIsTheProtocolOfTheLoadersOwnHandle) {
  struct Case {
    const char *what;
    bool has_protocol;
    EFI_HANDLE protocol_handle;
    bool found;
  } cases[] = {
      {"the loader's handle", true, image, true},
      {"another handle's", true, reinterpret_cast<EFI_HANDLE>(0x5678), false},
      {"no protocol", false, image, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    firmware.has_loaded_image = false;
    if (c.has_protocol)
      firmware.set_loaded_image(c.protocol_handle, 0x3b000000, 0x45000);
    efi_support.image = image;
    efi_support.system_table = firmware.table();
    uint64_t base = 1, size = 2;
    EXPECT_EQ(efi_support.loaded_image(&base, &size), c.found);
    if (c.found) {
      EXPECT_EQ(base, 0x3b000000u);
      EXPECT_EQ(size, 0x45000u);
    }
  }
  efi_support.system_table = nullptr;
  uint64_t base, size;
  EXPECT_FALSE(efi_support.loaded_image(&base, &size)) << "no firmware";
}

// Memory, free or used, against the used ranges only; device registers are
// neither.
TEST_F(Efi_support_test, MemoryRangesOrTheUsedOnes) {
  firmware.offer_pages(0x30000000, 0x10000);
  firmware.add_memory(EfiConventionalMemory, 0x0, 0x100);
  firmware.add_memory(EfiBootServicesData, 0x100000, 0x10);
  firmware.add_memory(EfiReservedMemoryType, 0x200000, 0);
  firmware.add_memory(EfiMemoryMappedIO, 0x3f000000, 0x1000);
  firmware.add_memory(EfiReservedMemoryType, 0x400000, 1);
  efi_support.system_table = firmware.table();
  using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
  auto collect = [](void *context, uint64_t first, uint64_t last) {
    static_cast<Ranges *>(context)->push_back({first, last});
  };
  Ranges all, used;
  EXPECT_TRUE(efi_support.for_each_memory_range(collect, &all));
  EXPECT_TRUE(efi_support.for_each_used_range(collect, &used));
  EXPECT_EQ(all, (Ranges{{0x0, 0xfffff}, {0x100000, 0x10ffff}, {0x400000, 0x400fff}}));
  EXPECT_EQ(used, (Ranges{{0x100000, 0x10ffff}, {0x3f000000, 0x3fffffff}, {0x400000, 0x400fff}}));
  EXPECT_EQ(firmware.pages_in_use(), 0u) << "the map's pages given back";
}

#include "uefi/efi_support.h"

#include <gtest/gtest.h>

#include "fakes/fake_firmware.h"
#include "uefi/efi_console.h"
#include "uefi/output.h"

namespace {

class Efi_support_test : public ::testing::Test {
protected:
  Efi_support_test() : previous(rt::get_console()) {}
  ~Efi_support_test() override {
    rt::fflush_stdout();
    rt::set_console(previous);
    efi_support = Efi_support();
  }
  void start() { efi_support.start_up(image, firmware.table()); }

  Fake::Firmware firmware;
  Console *previous;
  EFI_HANDLE image = reinterpret_cast<EFI_HANDLE>(0x1234);
  int acpi20 = 20, acpi10 = 10, other = 0;
};

const std::u16string banner = u"EFI Q9::Bootstrap\n\r";
const std::u16string no_rsdp = u"No RSDP found in EFI system table\n\r";

TEST_F(Efi_support_test, PrefersAcpi20AndPrintsOnlyTheBanner) {
  firmware.add_config_table(Fake::acpi_10_guid, &acpi10);
  firmware.add_config_table(Fake::acpi_20_guid, &acpi20);
  start();
  EXPECT_EQ(efi_support.rsdp, reinterpret_cast<uintptr_t>(&acpi20));
  EXPECT_EQ(firmware.print_calls, std::vector<std::u16string>{banner});
  EXPECT_EQ(firmware.initialize_calls, 1u);
  EXPECT_EQ(firmware.initialized_image, image);
  EXPECT_EQ(firmware.initialized_table, firmware.table());
  EXPECT_EQ(efi_support.image, image);
  EXPECT_EQ(efi_support.system_table, firmware.table());
}

TEST_F(Efi_support_test, TakesAcpi10WhenItIsTheOnlyOne) {
  firmware.add_config_table(Fake::acpi_10_guid, &acpi10);
  start();
  EXPECT_EQ(efi_support.rsdp, reinterpret_cast<uintptr_t>(&acpi10));
  EXPECT_EQ(firmware.print_calls, std::vector<std::u16string>{banner});
}

TEST_F(Efi_support_test, ReportsMissingRsdpAndGoesOn) {
  firmware.add_config_table({0x1, 0x2, 0x3, {0}}, &other);
  efi_support.rsdp = 0xdead;
  start();
  EXPECT_EQ(efi_support.rsdp, 0u);
  EXPECT_EQ(firmware.print_calls, (std::vector<std::u16string>{banner, no_rsdp}));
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

}  // namespace

#include "zstd_workspace.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bootimage/module_compression.h"
#include "decompress.h"
#include "fakes/boot_image_fixture.h"
#include "fakes/compressed.h"
#include "fakes/fake_firmware.h"

namespace {

using namespace boot_image_test;

constexpr uint64_t workspace_pages = (zstd_workspace_size + 4095) / 4096;

// A firmware with room for the workspace.
constexpr uint64_t firmware_bytes = 0x40000;

class Zstd_workspace_test : public Boot_image_test {
public:
  // The image with the given "compress" values on the kernel and the data
  // module (empty: plain), stored as the image tool stores them.
  void load_compressed(const char *kernel, const char *data) {
    auto mods = four_modules();
    if (*kernel)
      mods[0].attributes.push_back({"compress", kernel});
    if (*data)
      mods[3].attributes.push_back({"compress", data});
    bootimage::Build_request r = request(mods);
    bootimage::compress_modules(r, nullptr);
    load(r);
  }
};

// The pages are taken once, when the modules are reserved, and only for an
// image that holds a zstd module; the decoder's context then lives in them.
TEST_F(Zstd_workspace_test, FirmwarePagesAreTakenOnceForImagesWithZstdModules) {
  struct Case {
    const char *what, *kernel, *data;
    bool taken;
  };
  const Case cases[] = {
      {"all plain", "", "", false},
      {"lz4 only", "lz4", "lz4", false},
      {"one zstd module", "", "zstd", true},
      {"two zstd modules", "zstd", "zstd:3", true},
      {"zstd beside lz4", "lz4", "zstd", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Fake::Firmware_scope fw(firmware_bytes);
    set_zstd_workspace(nullptr);  // as a started loader: no workspace yet
    load_compressed(c.kernel, c.data);
    ASSERT_EQ(fw.firmware.allocations.size(), c.taken ? 1u : 0u);
    EXPECT_EQ(has_zstd_workspace(), c.taken);
    if (!c.taken)
      continue;
    const auto &a = fw.firmware.allocations[0];
    EXPECT_EQ(a.pages, workspace_pages);
    EXPECT_EQ(a.address, Fake::Firmware_scope::pages_base);
    EXPECT_EQ(fw.firmware.pages_in_use(), workspace_pages);

    const uint8_t *pages = reinterpret_cast<const uint8_t *>(a.address);
    ASSERT_TRUE(std::all_of(pages, pages + zstd_workspace_size, [](uint8_t b) { return b == 0; }));
    auto plain = Fake::pattern(0x3000, 4);
    auto stored = Fake::compress(Compression::Zstd, plain, {19});
    std::vector<uint8_t> out(plain.size());
    ASSERT_EQ(decompress(Compression::Zstd, stored.data(), stored.size(), out.data(), out.size()),
              Decompress_status::Ok);
    EXPECT_EQ(out, plain);
    EXPECT_FALSE(std::all_of(pages, pages + zstd_workspace_size, [](uint8_t b) { return b == 0; }))
        << "the context is not in the firmware's pages";
  }
}

// Memory already handed over (the host's stand-in) is kept: no pages taken.
TEST_F(Zstd_workspace_test, AWorkspaceAlreadyThereIsKept) {
  Fake::Firmware_scope fw(firmware_bytes);
  load_compressed("zstd", "zstd");
  EXPECT_TRUE(fw.firmware.allocations.empty());
  EXPECT_TRUE(has_zstd_workspace());
}

TEST_F(Zstd_workspace_test, AFirmwareWithoutPagesStopsTheBoot) {
  Fake::Firmware firmware;  // offers no pages
  efi_support.system_table = firmware.table();
  set_zstd_workspace(nullptr);
  auto mods = four_modules({{"compress", "zstd"}});
  bootimage::Build_request r = request(mods);
  bootimage::compress_modules(r, nullptr);
  place(r);
  init_modules_infos();
  EXPECT_THROW(provider.reserve_regions(), Fake::Rebooted);
  EXPECT_EQ(output(), "No memory for the zstd decoder: the firmware has no " +
                          std::to_string(workspace_pages) + " free pages\n" + reboot_prompt_text);
  efi_support = Efi_support();
}

}  // namespace

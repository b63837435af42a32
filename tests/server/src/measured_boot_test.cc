// The loader's measurements through a fake TCG2 protocol: what is measured,
// in which order, into which PCR, with which event text; the PCRs the image
// tool predicts; the report "-tpmreport" prints; and the paths where nothing
// is measured or a measurement fails.
#include "measured_boot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot_modules/header.h"
#include "bootimage/image_reader.h"
#include "bootimage/measurements.h"
#include "bootimage/module_compression.h"
#include "fakes/fake_firmware.h"
#include "fakes/fake_tcg2.h"
#include "fakes/image_requests.h"
#include "fakes/loaded_image_env.h"
#include "fakes/test_platform.h"
#include "hw/image.h"
#include "uefi/efi_support.h"

namespace {

using Fake::module;

std::vector<uint8_t> bytes_of(const std::string &s) { return {s.begin(), s.end()}; }

const std::string measured_line = "  Measured 11 events into the TPM (PCRs 9 and 12)\n";

class Measured_boot_test : public ::testing::Test, public Fake::Loaded_image_env {
protected:
  // The usual three programs and a data module.
  std::vector<bootimage::Module_input> modules() {
    auto mods = Fake::boot_trio();
    mods.push_back(module(Module_kind::Other, "config.txt", Fake::pattern(0x1001, 9), "mode=2"));
    return mods;
  }
  void load_image(std::vector<bootimage::Module_input> mods,
                  const std::string &cmdline = "bootstrap -modaddr 0x01100000") {
    bootimage::Build_request r = Fake::request(std::move(mods), cmdline);
    bootimage::compress_modules(r, nullptr);
    input = r;
    load(r);
  }
  // A fresh loader for the next case, the firmware without protocols.
  void fresh() {
    reset();
    efi_support.system_table = firmware.table();
    firmware.protocols.clear();
  }
  // The tool's own reading of the built image, in one bank.
  std::vector<bootimage::Predicted_event> predicted(const std::string &bank) {
    image = bootimage::read_image(built.bytes);
    return bootimage::predict_events(image, bootimage::hash_bank(bank));
  }

  Fake::Firmware_scope firmware_scope;
  Fake::Firmware &firmware = firmware_scope.firmware;
  bootimage::Build_request input;
  bootimage::Image_contents image;
};

// Every module and command line, in image order, before the separators;
// each event as a person reads it, with exactly the bytes measured.
TEST_F(Measured_boot_test, MeasuresCommandLinesAndModulesInOrderThenSeparators) {
  Fake::Tcg2 tpm(firmware);
  load_image(modules(), "bootstrap -modaddr 0x01100000 -x");
  measure_boot_image();

  const std::vector<uint8_t> zeros(4, 0);
  struct Expected {
    uint32_t pcr, type;
    std::string text;
    std::vector<uint8_t> data;
  };
  // clang-format off
  const std::vector<Expected> expected = {
      {12, 0xd, "bootstrap command line", bytes_of("bootstrap -modaddr 0x01100000 -x")},
      {9,  0xd, "module 0 test_kernel: stored bytes", input.modules[0].data},
      {12, 0xd, "module 0 test_kernel: command line", bytes_of("test_kernel -serial_esc")},
      {9,  0xd, "module 1 zorbin: stored bytes", input.modules[1].data},
      {12, 0xd, "module 1 zorbin: command line", bytes_of("zorbin")},
      {9,  0xd, "module 2 roottask: stored bytes", input.modules[2].data},
      {12, 0xd, "module 2 roottask: command line", bytes_of("roottask config.txt")},
      {9,  0xd, "module 3 config.txt: stored bytes", input.modules[3].data},
      {12, 0xd, "module 3 config.txt: command line", bytes_of("config.txt mode=2")},
      {9,  0x4, std::string(4, '\0'), zeros},
      {12, 0x4, std::string(4, '\0'), zeros},
  };
  // clang-format on
  ASSERT_EQ(tpm.calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const Fake::Tcg2::Call &c = tpm.calls[i];
    EXPECT_EQ(c.pcr, expected[i].pcr);
    EXPECT_EQ(c.type, expected[i].type);
    EXPECT_EQ(std::string(c.event.begin(), c.event.end()), expected[i].text);
    EXPECT_EQ(c.data, expected[i].data);
    EXPECT_EQ(c.flags, 0u);
    EXPECT_EQ(c.header_size, 14u);
    EXPECT_EQ(c.header_version, 1u);
    EXPECT_EQ(c.size, 4u + 14u + c.event.size());
  }
  EXPECT_EQ(output(), measured_line);
}

// The tool predicts what the TPM ends with, event by event and PCR by PCR,
// in both banks; also for compressed modules, whose stored bytes count.
TEST_F(Measured_boot_test, TheToolPredictsTheEventsAndThePcrs) {
  struct Case {
    const char *what;
    const char *compress;  // the data module's algorithm, or null
  };
  const Case cases[] = {{"uncompressed", nullptr}, {"zstd", "zstd"}, {"lz4", "lz4"}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    fresh();
    Fake::Tcg2 tpm(firmware);
    auto mods = modules();
    if (k.compress)
      mods[3].attributes.push_back({"compress", k.compress});
    load_image(mods);
    measure_boot_image();
    if (k.compress) {
      EXPECT_NE(tpm.calls[7].data, Fake::pattern(0x1001, 9)) << "the unpacked bytes measured";
    }
    for (const char *bank : {"sha1", "sha256"}) {
      SCOPED_TRACE(bank);
      std::vector<bootimage::Predicted_event> events = predicted(bank);
      ASSERT_EQ(events.size(), tpm.calls.size());
      for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].event.pcr, tpm.calls[i].pcr);
        EXPECT_EQ(events[i].event.type, tpm.calls[i].type);
        EXPECT_EQ(events[i].logged, tpm.calls[i].event);
        EXPECT_EQ(events[i].digest,
                  bootimage::digest(bootimage::hash_bank(bank), tpm.calls[i].data.data(),
                                    tpm.calls[i].data.size()));
      }
      auto pcrs = bootimage::predict_pcrs(events, bootimage::hash_bank(bank));
      ASSERT_EQ(pcrs.size(), 2u);
      EXPECT_EQ(pcrs.at(9), tpm.pcr(bank, 9));
      EXPECT_EQ(pcrs.at(12), tpm.pcr(bank, 12));
      EXPECT_NE(pcrs.at(9), std::vector<uint8_t>(pcrs.at(9).size(), 0));
    }
  }
}

// A long module name is cut in the event text the same way by the loader
// and the tool; the module is still told by its index.
TEST_F(Measured_boot_test, ALongNameIsCutInTheEventText) {
  Fake::Tcg2 tpm(firmware);
  auto mods = modules();
  const std::string long_name(200, 'n');
  mods[3] = module(Module_kind::Other, long_name, Fake::pattern(0x20, 1));
  load_image(mods);
  measure_boot_image();
  std::string text(tpm.calls[7].event.begin(), tpm.calls[7].event.end());
  EXPECT_EQ(text, "module 3 " + std::string(96, 'n') + "...: stored bytes");
  EXPECT_EQ(tpm.calls[8].data, bytes_of(long_name)) << "the whole command line is measured";
  EXPECT_EQ(predicted("sha256")[7].description, text);
}

// No TCG2 protocol, or one without a TPM, or a plain loader: nothing is
// measured, nothing printed, and the module information is left for later.
TEST_F(Measured_boot_test, NothingHappensWithoutATpmOrWithoutModules) {
  struct Case {
    const char *what;
    bool protocol, present, processed;
  };
  const Case cases[] = {
      {"no protocol", false, true, true},
      {"no TPM present", true, false, true},
      {"plain loader", true, true, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    fresh();
    std::unique_ptr<Fake::Tcg2> tpm;
    if (k.protocol) {
      tpm = std::make_unique<Fake::Tcg2>(firmware);
      tpm->tpm_present = k.present;
    }
    load_image(modules());
    if (!k.processed)
      Le::store(Image::image_info_block(), Boot_image::Image_info::processed_mark, 0);
    measure_boot_image();
    EXPECT_EQ(output(), "");
    EXPECT_EQ(mod_header, nullptr);
    if (tpm) {
      EXPECT_TRUE(tpm->calls.empty());
    }
  }
}

// A measurement the firmware refuses stops the boot there, naming it.
TEST_F(Measured_boot_test, ARefusedMeasurementStopsTheBoot) {
  struct Case {
    long fail_from;
    EFI_STATUS status;
    const char *message;
  };
  // clang-format off
  const Case cases[] = {
      {0, EFI_DEVICE_ERROR, "Measured boot: the TPM refused the measurement of bootstrap command "
                            "line into PCR 12 (EFI status 0x8000000000000007); not booting "
                            "unmeasured\n"},
      {3, EFI_VOLUME_FULL, "Measured boot: the TPM refused the measurement of module 1 zorbin: "
                           "stored bytes into PCR 9 (EFI status 0x800000000000000b); not booting "
                           "unmeasured\n"},
      {10, EFI_DEVICE_ERROR, "Measured boot: the TPM refused the measurement of the separator "
                             "into PCR 12 (EFI status 0x8000000000000007); not booting "
                             "unmeasured\n"},
  };
  // clang-format on
  for (const Case &k : cases) {
    SCOPED_TRACE(k.fail_from);
    fresh();
    Fake::Tcg2 tpm(firmware);
    tpm.fail_from = k.fail_from;
    tpm.fail_status = k.status;
    load_image(modules());
    EXPECT_THROW(measure_boot_image(), Fake::Rebooted);
    EXPECT_EQ(tpm.calls.size(), static_cast<size_t>(k.fail_from + 1)) << "went on after it";
    EXPECT_EQ(output(), std::string(k.message) + Fake::reboot_prompt_text);
  }
}

// "-tpmreport": the PCRs read back in every active bank, then the log's
// events in the loader's PCRs (the firmware's own in others left out).
TEST_F(Measured_boot_test, TheReportShowsThePcrsAndTheLoggedEvents) {
  Fake::Tcg2 tpm(firmware);
  // An event of the firmware's own before the loader's.
  const std::vector<uint8_t> firmware_data = {1, 2, 3};
  EFI_TCG2_EVENT firmware_event{};
  firmware_event.Size = 4 + 14;
  firmware_event.Header = {14, 1, 4, 0xd};
  tpm.protocol.HashLogExtendEvent(&tpm.protocol, 0,
                                  reinterpret_cast<EFI_PHYSICAL_ADDRESS>(firmware_data.data()), 3,
                                  &firmware_event);
  load_image(modules(), "bootstrap -tpmreport");
  measure_boot_image();

  std::string expected = measured_line;
  for (const char *bank : {"sha1", "sha256"})
    for (uint32_t pcr : {9u, 12u})
      expected += "TPM PCR " + std::to_string(pcr) + " " + bank + " " +
                  bootimage::hex(tpm.pcr(bank, pcr)) + "\n";
  std::vector<bootimage::Predicted_event> sha1 = predicted("sha1"), sha256 = predicted("sha256");
  for (size_t i = 0; i < sha1.size(); ++i)
    expected +=
        "TPM event " + std::to_string(sha1[i].event.pcr) + (sha1[i].event.type == 4 ? " 4" : " d") +
        " sha1=" + bootimage::hex(sha1[i].digest) + " sha256=" + bootimage::hex(sha256[i].digest) +
        " data=" + bootimage::hex(sha1[i].logged) + "\n";
  EXPECT_EQ(output(), expected);
  EXPECT_EQ(tpm.pcr_reads, 4u);
}

TEST_F(Measured_boot_test, AnUnreadableEventLogIsSaid) {
  Fake::Tcg2 tpm(firmware, EFI_TCG2_BOOT_HASH_ALG_SHA256);
  tpm.spoil_log_header = true;
  load_image(modules(), "bootstrap -tpmreport");
  measure_boot_image();
  std::string out = output();
  EXPECT_NE(out.find("TPM PCR 12 sha256 " + bootimage::hex(tpm.pcr("sha256", 12)) + "\n"),
            std::string::npos);
  EXPECT_EQ(out.find("sha1"), std::string::npos) << "an inactive bank read";
  EXPECT_EQ(out.substr(out.size() - 25), "TPM event log unreadable\n");
}

}  // namespace

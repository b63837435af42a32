/*
 * Checks how board revision codes become a memory size and printed lines. Codes with bit 23 set
 * are split into bit fields and print two lines, with the SoC and the permission flags; codes
 * without it are looked up as old model 1 numbers and print one. Both functions get the same code,
 * and their results are compared with a fixed table.
 */
#include "boards/board_revision.h"

#include <gtest/gtest.h>

#include "fakes/recording_console.h"

namespace {

struct Revision_case {
  // For example 0xa02082: bits 22:20 are 2, so 256 MB << 2 = 1024 MB; bits 15:12 are 2, BCM2837;
  // bits 11:4 are 8, Model 3B; bits 3:0 are 2, Rev 1.2.
  uint32_t code;
  unsigned memory_mb;
  // The complete expected output, including newlines.
  const char *lines;
};

TEST(Board_revision, DecodesAndPrintsBothLayouts) {
  const Revision_case cases[] = {
      {0xc03111, 4096,
       "  Raspberry Pi Model 4B, Rev 1.1, 4096MB, SoC BCM2711 [c03111]\n"
       "  Warranty intact, OTP reading allowed, OTP programming allowed, Overvoltage allowed\n"},
      {0xd03114, 8192,
       "  Raspberry Pi Model 4B, Rev 1.4, 8192MB, SoC BCM2711 [d03114]\n"
       "  Warranty intact, OTP reading allowed, OTP programming allowed, Overvoltage allowed\n"},
      {0xa02082, 1024,
       "  Raspberry Pi Model 3B, Rev 1.2, 1024MB, SoC BCM2837 [a02082]\n"
       "  Warranty intact, OTP reading allowed, OTP programming allowed, Overvoltage allowed\n"},
      {0x9020e0, 512,
       "  Raspberry Pi Model 3A+, Rev 1.0, 512MB, SoC BCM2837 [9020e0]\n"
       "  Warranty intact, OTP reading allowed, OTP programming allowed, Overvoltage allowed\n"},
      // Warranty voided, the three "disallowed" bits each alone.
      {0x2a02082, 1024,
       "  Raspberry Pi Model 3B, Rev 1.2, 1024MB, SoC BCM2837 [2a02082]\n"
       "  Warranty voided, OTP reading allowed, OTP programming allowed, Overvoltage allowed\n"},
      {0x20a02082, 1024,
       "  Raspberry Pi Model 3B, Rev 1.2, 1024MB, SoC BCM2837 [20a02082]\n"
       "  Warranty intact, OTP reading disallowed, OTP programming allowed, Overvoltage allowed\n"},
      {0xc0a02082, 1024,
       "  Raspberry Pi Model 3B, Rev 1.2, 1024MB, SoC BCM2837 [c0a02082]\n"
       "  Warranty intact, OTP reading allowed, OTP programming disallowed, Overvoltage "
       "disallowed\n"},
      // Board type 24 and processor 5: past the tables.
      {0xd55180, 8192,
       "  Raspberry Pi Model Unknown, Rev 1.0, 8192MB, SoC Unknown [d55180]\n"
       "  Warranty intact, OTP reading allowed, OTP programming allowed, Overvoltage allowed\n"},
      // Memory codes 6 and 7 count as 256 MB.
      {0xe02082, 256,
       "  Raspberry Pi Model 3B, Rev 1.2, 256MB, SoC BCM2837 [e02082]\n"
       "  Warranty intact, OTP reading allowed, OTP programming allowed, Overvoltage allowed\n"},
      {0x10, 512, "  Raspberry Model 1 B+, Rev 1.2, 512MB\n"},
      {0x0, 256, "  Raspberry Model 1 N/A, Rev 0.0, 256MB\n"},
      {0x03, 256, "  Raspberry Model 1 B, Rev 1.0, 256MB\n"},
      {0x0f, 512, "  Raspberry Model 1 B, Rev 2.0, 512MB\n"},
      {0x15, 256, "  Raspberry Model 1 A+, Rev 1.1, 256MB\n"},
      {0x14, 512, "  Raspberry Model 1 CM1, Rev 1.0, 512MB\n"},
      {0x16, 256, "  Raspberry Model 1 Unknown, Rev 0.0, 256MB\n"},
      {0x7fffff, 256, "  Raspberry Model 1 Unknown, Rev 0.0, 256MB\n"},
  };
  for (const auto &c : cases) {
    // A new capture for each case starts empty. It also covers board_memory_mb, so any output from
    // that call would spoil the exact comparison below.
    Fake::Console_capture capture;
    EXPECT_EQ(board_memory_mb(c.code), c.memory_mb) << std::hex << c.code;
    print_board_lines(c.code);
    EXPECT_EQ(capture.lines(), c.lines) << std::hex << c.code;
  }
}

}  // namespace

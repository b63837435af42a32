/*
 * Drives the UEFI console from both ends. Text goes in through the rt output functions and is
 * checked as the calls that reach the fake firmware; keys are queued in the firmware and fetched
 * through read_char(), char_ready() or rt::wait_for_key(). The console and the output layer are
 * globals, so the fixture resets them around each test.
 */
#include "uefi/efi_console.h"

#include <gtest/gtest.h>

#include "fakes/fake_firmware.h"
#include "fakes/loader_state.h"
#include "fakes/recording_console.h"
#include "uefi/output.h"

namespace {

// The UEFI console over a fake firmware, installed as current_console.
class Efi_console_test : public ::testing::Test {
protected:
  Efi_console_test() {
    efi_console.system_table = firmware.table();
    rt::set_console(&efi_console);
  }
  // Members are destroyed in reverse order, so the previous console is back in place before the
  // firmware that efi_console writes to goes away.
  Fake::Loader_state_reset loader_state;  // efi_console among it
  Fake::Firmware firmware;
  Fake::Console_restore console_restore;
};

TEST_F(Efi_console_test, LineFeedBecomesCarriageReturnLineFeedOneCallPerByte) {
  EXPECT_EQ(rt::write(1, "a\nb", 3), 3);
  ASSERT_EQ(firmware.output_calls.size(), 4u);
  EXPECT_EQ(firmware.output_calls[0], u"a");
  EXPECT_EQ(firmware.output_calls[1], u"\r");
  EXPECT_EQ(firmware.output_calls[2], u"\n");
  EXPECT_EQ(firmware.output_calls[3], u"b");
}

// Bytes have to be widened as unsigned: sign extension would turn 0xe9 into 0xffe9.
TEST_F(Efi_console_test, HighBytesBecomeLatin1Characters) {
  rt::write(2, "\xe9\xff", 2);
  ASSERT_EQ(firmware.output_calls.size(), 2u);
  EXPECT_EQ(firmware.output_calls[0], std::u16string(1, u'\u00e9'));
  EXPECT_EQ(firmware.output_calls[1], std::u16string(1, u'\u00ff'));
}

TEST_F(Efi_console_test, StandardOutputIsLineBufferedAndStandardErrorIsNot) {
  rt::printf("partial");
  EXPECT_TRUE(firmware.output_calls.empty());
  rt::eprintf("E");
  // Pending standard output goes first, so the order on the screen holds.
  EXPECT_EQ(firmware.output_text(), "partialE");
  rt::printf(" line %d\nnext", 7);
  EXPECT_EQ(firmware.output_text(), "partialE line 7\r\n");
  rt::fflush_stdout();
  EXPECT_EQ(firmware.output_text(), "partialE line 7\r\nnext");
}

TEST_F(Efi_console_test, BadDescriptorFailsWithErrorNine) {
  rt::error_number = 0;
  EXPECT_EQ(rt::write(3, "x", 1), -1);
  EXPECT_EQ(rt::error_number, 9);
  EXPECT_EQ(rt::write(0, "x", 1), -1);
  EXPECT_TRUE(firmware.output_calls.empty());
}

// A key with character 0 must not end the call with -1 while a real character is queued behind it.
TEST_F(Efi_console_test, ScanCodeOnlyKeysAreSkipped) {
  firmware.push_key(0, /*scan: cursor up*/ 1);
  firmware.push_key(u'x');
  EXPECT_EQ(efi_console.read_char(false), 'x');
  EXPECT_EQ(efi_console.pending_key, 0);
}

TEST_F(Efi_console_test, NoKeyNonBlockingGivesMinusOneAndLeavesNothingPending) {
  EXPECT_EQ(efi_console.read_char(false), -1);
  EXPECT_EQ(efi_console.pending_key, 0);
  EXPECT_FALSE(efi_console.char_ready());
}

// Finding out whether a key is there takes it from the firmware, so char_ready() keeps it in
// pending_key, and read_char() has to hand that one out first and clear it.
TEST_F(Efi_console_test, KeySeenByCharReadyIsReturnedExactlyOnce) {
  firmware.push_key(u'k');
  EXPECT_TRUE(efi_console.char_ready());
  EXPECT_TRUE(efi_console.char_ready());  // still pending, not read again
  EXPECT_EQ(firmware.read_key_calls, 1u);
  EXPECT_EQ(efi_console.read_char(false), 'k');
  EXPECT_EQ(efi_console.read_char(false), -1);
}

TEST_F(Efi_console_test, KeyWaitPollsUntilAKeyArrives) {
  firmware.push_key(0, 1);
  firmware.push_key(u'q');
  EXPECT_EQ(rt::wait_for_key(), 'q');
}

// Output without a console still reports full success, and the key wait must not poll forever.
// There is no fixture here, so the test restores the console itself.
TEST(Output_layer, WithoutConsoleOutputVanishesAndKeyWaitReturnsAtOnce) {
  Console *previous = rt::get_console();
  rt::set_console(nullptr);
  rt::error_number = 0;
  EXPECT_EQ(rt::write(1, "abc", 3), 3);
  EXPECT_EQ(rt::write(7, "abc", 3), 3);  // no console: not even the descriptor is checked
  EXPECT_EQ(rt::error_number, 0);
  EXPECT_EQ(rt::wait_for_key(), -1);
  rt::set_console(previous);
}

}  // namespace

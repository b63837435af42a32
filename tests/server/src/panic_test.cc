/*
 * Drives the fatal paths (panic, a failed assertion, rt::exit) on a fake machine and checks both
 * the console text and how each path ends. While the scope has a fake platform installed, the
 * reboot surfaces as the exception Fake::Rebooted, which lets the test go on and inspect the
 * console; with no platform the end is Fake::Stopped_forever.
 */
#include "panic.h"

#include <gtest/gtest.h>

#include "boot_assert.h"
#include "fakes/fake_machine.h"
#include "fakes/recording_console.h"
#include "fakes/test_platform.h"
#include "uefi/output.h"

namespace {

using Fake::reboot_prompt_text;

class Fatal_path_test : public ::testing::Test {
protected:
  // Declared before the scope, which takes its address: members are built in this order and
  // destroyed in reverse.
  Fake::Test_platform platform;
  Fake::Platform_scope scope{&platform};
  Fake::Console_capture capture;
};

TEST_F(Fatal_path_test, PanicPrintsMessageLineFeedPromptAndReboots) {
  EXPECT_THROW(panic("region overlap"), Fake::Rebooted);
  EXPECT_EQ(capture.lines(), std::string("region overlap\n") + reboot_prompt_text);
  EXPECT_EQ(capture.console.keys_read, 1u);
  EXPECT_EQ(platform.reboot_calls, 1u);
}

TEST_F(Fatal_path_test, PanicFormatsItsArguments) {
  EXPECT_THROW(panic("Bogus '-modaddr 0x%lx' parameter\n", ~0ul), Fake::Rebooted);
  // The message's own line feed and panic's give an empty line.
  EXPECT_EQ(capture.lines(),
            std::string("Bogus '-modaddr 0xffffffffffffffff' parameter\n\n") + reboot_prompt_text);
}

TEST_F(Fatal_path_test, RebootWaitsForTheKeyPressBeforeRebooting) {
  capture.console.answer_key_waits = false;
  capture.console.keys.push_back('r');
  EXPECT_THROW(panic("x"), Fake::Rebooted);
  // An empty queue shows that the prompt consumed the key before the reboot was thrown.
  EXPECT_TRUE(capture.console.keys.empty());
}

TEST_F(Fatal_path_test, AssertionReportNamesFileLineFunctionAndExpression) {
  EXPECT_THROW(assert_fail("size > 0", "pkg/bootstrap/server/src/region", 100, "f(int)"),
               Fake::Rebooted);
  EXPECT_EQ(capture.lines(),
            std::string("pkg/bootstrap/server/src/region:100: f(int): Assertion `size > 0' "
                        "failed.\nAssertion\n") +
                reboot_prompt_text);
}

TEST_F(Fatal_path_test, AssertionWithoutFunctionSaysQuestionFunction) {
  EXPECT_THROW(assert_fail("a", "pkg/bootstrap/x", 1, nullptr), Fake::Rebooted);
  // The literal is 47 characters long, so the comparison covers the whole prefix up to the start
  // of "failed".
  EXPECT_EQ(capture.lines().substr(0, 47), "pkg/bootstrap/x:1: ?function?: Assertion `a' fa");
}

TEST_F(Fatal_path_test, AssertMacroNamesThisSourceWithoutExtension) {
  int zero = 0;
  EXPECT_THROW(BOOT_ASSERT(zero == 1), Fake::Rebooted);
  // Searched for rather than compared whole, since the report also holds this file's line number,
  // which shifts with edits.
  EXPECT_NE(capture.lines().find("pkg/bootstrap/tests/server/src/panic_test:"), std::string::npos)
      << capture.lines();
  EXPECT_NE(capture.lines().find("Assertion `zero == 1' failed."), std::string::npos);
}

TEST_F(Fatal_path_test, ExitBehavesLikeAnyFatalError) {
  EXPECT_THROW(rt::exit(-100), Fake::Rebooted);
  EXPECT_EQ(capture.lines(), reboot_prompt_text);
}

TEST(Fatal_path, WithoutConsoleNothingIsShownAndNoKeyIsAwaited) {
  Fake::Test_platform platform;
  Fake::Platform_scope scope{&platform};
  Console *previous = rt::get_console();
  rt::set_console(nullptr);
  EXPECT_THROW(panic("gone"), Fake::Rebooted);
  // Reached because EXPECT_THROW catches the exception; otherwise later tests would run without a
  // console.
  rt::set_console(previous);
  EXPECT_EQ(platform.reboot_calls, 1u);
}

TEST(Fatal_path, WithoutPlatformItStopsForGoodAfterThePrompt) {
  Fake::Platform_scope scope{nullptr};
  Fake::Console_capture capture;
  EXPECT_THROW(panic("no platform"), Fake::Stopped_forever);
  EXPECT_EQ(capture.lines(), std::string("no platform\n") + reboot_prompt_text);
}

}  // namespace

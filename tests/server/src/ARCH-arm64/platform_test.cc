/*
 * Checks how a platform is picked from a table of candidates, what the interface's defaults
 * answer, and how a machine reset reaches the platform in use. Selection and reset meet in the
 * global current_platform, which select_platform sets and reset_machine goes through, so the tests
 * put a Platform_scope around it. Test_platform counts its probe, init and reboot calls, and
 * endings that would not return are seen as exceptions.
 */
#include "ARCH-arm64/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_machine.h"
#include "fakes/recording_console.h"
#include "fakes/test_platform.h"
#include "panic.h"
#include "reset.h"

namespace {

// Probe answers of a table; -1 is a null entry.
struct Selection_case {
  const char *what;
  std::vector<int> probes;
  int selected;  // index, -1 for none
  // One count per table entry, in the order of probes; a null entry expects 0.
  std::vector<unsigned> probe_calls;
};

TEST(Platform_selection, FirstTrueProbeWinsAndOnlyItIsInitialised) {
  const Selection_case cases[] = {
      {"null entry skipped", {-1, 1}, 1, {0, 1}},
      {"first true wins, later not probed", {1, 1}, 0, {1, 0}},
      {"false probes passed over", {0, 0, 1, 0}, 2, {1, 1, 1, 0}},
      {"none true", {0, -1, 0}, -1, {1, 0, 1}},
      {"empty table", {}, -1, {}},
  };
  for (const Selection_case &c : cases) {
    Fake::Platform_scope scope{nullptr};
    // Sized once, before the loop: the table keeps pointers to the elements, which growing the
    // vector would move.
    std::vector<Fake::Test_platform> platforms(c.probes.size());
    std::vector<Platform_arm *> table;
    for (size_t i = 0; i < c.probes.size(); ++i) {
      platforms[i].probe_result = c.probes[i] == 1;
      table.push_back(c.probes[i] < 0 ? nullptr : &platforms[i]);
    }

    select_platform(table.data(), static_cast<unsigned>(table.size()));

    // With no match the pointer stays at the null the scope put there.
    EXPECT_EQ(current_platform, c.selected < 0 ? nullptr : &platforms[c.selected]) << c.what;
    for (size_t i = 0; i < platforms.size(); ++i) {
      EXPECT_EQ(platforms[i].probe_calls, c.probe_calls[i]) << c.what << " entry " << i;
      EXPECT_EQ(platforms[i].init_calls, int(i) == c.selected ? 1u : 0u)
          << c.what << " entry " << i;
    }
  }
}

TEST(Platform_selection, PlatformIsCurrentBeforeItsInitRuns) {
  Fake::Platform_scope scope{nullptr};
  Fake::Console_capture capture;
  Fake::Test_platform first, chosen;
  chosen.probe_result = true;
  // A panic inside init reboots through current_platform, so the one reboot counted on chosen
  // shows that it was already current by then.
  chosen.on_init = [] { panic("Unexpected CPU type"); };
  Platform_arm *const table[] = {&first, &chosen};

  EXPECT_THROW(select_platform(table, 2), Fake::Rebooted);
  EXPECT_EQ(current_platform, &chosen);
  EXPECT_EQ(chosen.reboot_calls, 1u);
  EXPECT_EQ(first.reboot_calls, 0u);
  EXPECT_EQ(capture.lines().rfind("Unexpected CPU type\n", 0), 0u) << capture.lines();
}

// A platform that keeps every default of the interface.
class Bare_platform : public Platform_arm {
public:
  void init() override {}
  void setup_memory_map() override {}
  Module_provider *modules() override { return nullptr; }
  bool probe() override { return true; }
};

TEST(Platform_defaults, AddressesAreIdentityAndThereIsOneNodeZero) {
  Bare_platform p;
  // The highest address is included to show that no offset is added, which would wrap there.
  for (uint64_t a : {0ull, 0x1100000ull, ~0ull}) {
    EXPECT_EQ(p.to_phys(a), a);
    EXPECT_EQ(p.to_virt(a), a);
  }
  EXPECT_EQ(p.num_nodes(), 1u);
  EXPECT_EQ(p.first_node(), 0u);
  EXPECT_EQ(p.current_node(), 0u);
  EXPECT_EQ(p.kernel_type, EL_Support::Unknown);
}

TEST(Reset_machine, CallsTheCurrentPlatformsReboot) {
  Fake::Test_platform p;
  Fake::Platform_scope scope{&p};
  EXPECT_THROW(reset_machine(), Fake::Rebooted);
  EXPECT_EQ(p.reboot_calls, 1u);
}

TEST(Reset_machine, StopsForeverWithoutAPlatformOrWithTheDefaultReboot) {
  {
    // The inner block ends this scope before the next one installs p.
    Fake::Platform_scope scope{nullptr};
    EXPECT_THROW(reset_machine(), Fake::Stopped_forever);
  }
  Bare_platform p;
  Fake::Platform_scope scope{&p};
  EXPECT_THROW(reset_machine(), Fake::Stopped_forever);
}

}  // namespace

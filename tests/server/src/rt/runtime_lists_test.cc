// The constructor-table runner and the exit-time registration list.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "rt/constructors.h"
#include "rt/stdlib.h"

namespace {

std::string calls;
void first() { calls += '1'; }
void second() { calls += '2'; }
void third() { calls += '3'; }

TEST(Run_constructors, CallsEveryNonNullEntryInOrder) {
  const Image::Constructor table[] = {nullptr, first, second, nullptr,
                                      nullptr, third, first,  nullptr};
  struct Case {
    size_t begin, end;
    const char *expected;
  } cases[] = {{0, 8, "1231"}, {0, 0, ""}, {3, 5, ""}, {2, 6, "23"}, {7, 8, ""}, {1, 2, "1"}};
  for (const auto &c : cases) {
    calls.clear();
    rt::run_constructors(table + c.begin, table + c.end);
    EXPECT_EQ(calls, c.expected) << c.begin << ".." << c.end;
  }
}

void nothing() {}

// The list is process-wide; it is filled in a child process so the other
// tests keep a list with room.
TEST(Atexit, RecordsUntilFullThenRefuses) {
  EXPECT_EXIT(
      {
        unsigned start = rt::atexit_count();
        unsigned added = 0;
        while (rt::atexit(nothing) == 0) {
          ++added;
          if (rt::atexit_count() != start + added)
            _exit(2);
          if (added > 1000)
            _exit(3);
        }
        // Full: further calls keep failing and change nothing.
        unsigned full = rt::atexit_count();
        bool ok = full == 64 && rt::atexit(nothing) == -1 && rt::atexit_count() == full;
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Atexit, CountsRegistrations) {
  unsigned before = rt::atexit_count();
  ASSERT_EQ(rt::atexit(nothing), 0);
  EXPECT_EQ(rt::atexit_count(), before + 1);
}

}  // namespace

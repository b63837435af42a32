#include "loader_options.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>

#include "region.h"

namespace {

// The command line in a buffer of exactly its own size: a read past its
// NUL is an AddressSanitizer report.
std::unique_ptr<char[]> exact(const std::string &text) {
  std::unique_ptr<char[]> buffer(new char[text.size() + 1]);
  memcpy(buffer.get(), text.c_str(), text.size() + 1);
  return buffer;
}

// An option as the last word, with or without its separator, reads nothing
// beyond the end of the command line; without a number there is none.
TEST(Loader_options, AnOptionAtTheEndReadsNothingBeyondIt) {
  struct Case {
    const char *cmdline;
    uint64_t module_address;
    bool preset;
    uint64_t ram_size_bound;
  } cases[] = {
      {"bootstrap -modaddr", 0, false, Region_list::no_bound},
      {"bootstrap -modaddr ", 0, false, Region_list::no_bound},
      {"bootstrap -modaddr=", 0, false, Region_list::no_bound},
      {"-modaddr", 0, false, Region_list::no_bound},
      {"bootstrap -presetmem=", Loader_options::default_module_address, true,
       Region_list::no_bound},
      {"bootstrap -maxmem=", Loader_options::default_module_address, false, 0},
      {"bootstrap -modaddr 0x10400001 -mem=", 0x10401000, false, Region_list::no_bound},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cmdline);
    auto text = exact(c.cmdline);
    Loader_options options(text.get());
    EXPECT_EQ(options.module_address(), c.module_address);
    EXPECT_EQ(options.preset, c.preset);
    EXPECT_EQ(options.ram_size_bound(), c.ram_size_bound);
    Mem_option m;
    EXPECT_FALSE(options.mem.next(&m)) << "an empty \"-mem=\" gives no range";
  }
}

}  // namespace

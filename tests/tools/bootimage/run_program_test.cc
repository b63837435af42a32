#include "bootimage/run_program.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "bootimage/signing.h"

using namespace bootimage;

namespace {

// A helper program never sees the key's passphrase; the rest of the
// environment reaches it.
TEST(Run_program, PassphraseVariableStaysWithTheTool) {
  setenv(passphrase_variable, "open sesame", 1);
  setenv("BOOTIMAGE_TEST_KEPT", "kept", 1);
  Program_result r = run_program({"env"}, {}, "coreutils");
  unsetenv(passphrase_variable);
  unsetenv("BOOTIMAGE_TEST_KEPT");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.find("open sesame"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(passphrase_variable), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("BOOTIMAGE_TEST_KEPT=kept"), std::string::npos) << r.output;
}

// Open files reach the program behind the pipes, at the documented numbers.
TEST(Run_program, FilesAndPipesAtTheirNumbers) {
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  fputs("from the file", f);
  fflush(f);
  Program_result r =
      run_program({"sh", "-c", "cat /dev/fd/3; echo; cat /dev/fd/4; echo; cat /dev/fd/5"},
                  {"first pipe", "second pipe"}, "sh", {fileno(f)});
  fclose(f);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "first pipe\nsecond pipe\nfrom the file");
}

}  // namespace

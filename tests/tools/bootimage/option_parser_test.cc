/*
 * Runs argument lists through parse_command_line against a fixed set of options and compares one
 * string per case. For accepted lines that string is shown()'s flat form of the Command_line; for
 * refused ones it is the message of the Usage_error. One table holds both, and a flag in each row
 * says which way the call must end.
 */
#include "bootimage/option_parser.h"

#include <gtest/gtest.h>

using namespace bootimage;

namespace {

// clang-format off
const std::vector<Option_spec> specs = {
    {"output", 'o', true}, {"force", 'f', false}, {"sign-key", 0, true},
    {"sign-cert", 0, true}, {"json", 0, false}};
// clang-format on

// "name=value" for each option, then "| word" for each word; "help" first
// when asked for.
std::string shown(const Command_line &line) {
  // No dashes are added here: the "--output=" in the expected texts comes from the name in
  // Given_option, while specs has the name without them. Options are printed before words whatever
  // their order on the line, and an option without a value ends in a bare '='.
  std::string s = line.help ? "help " : "";
  for (const Given_option &o : line.options)
    s += o.name + "=" + o.value + " ";
  for (const std::string &w : line.words)
    s += "| " + w + " ";
  return s;
}

TEST(Option_parser, CommandLinesAsGetoptLongReadsThem) {
  struct Case {
    // In {"-fo", "a"} f takes no value, so o is read from the same word and takes "a" from the
    // next. "--out" is enough for --output as the only name with that beginning, while "--sign"
    // fits two names and is refused.
    std::vector<std::string> args;
    const char *expected;  // shown(), or the Usage_error's message
    bool error;
  };
  // clang-format off
  const Case cases[] = {
      {{"--output=a", "img"},               "--output=a | img ",                 false},
      {{"--output", "a", "img"},            "--output=a | img ",                 false},
      {{"img", "-o", "a"},                  "--output=a | img ",                 false},
      {{"-oa", "-f", "img"},                "--output=a --force= | img ",        false},
      {{"-fo", "a"},                        "--force= --output=a ",              false},
      {{"--out=a"},                         "--output=a ",                       false},
      {{"--output="},                       "--output= ",                        false},
      {{"--sign-key", "--json"},            "--sign-key=--json ",                false},
      {{"--", "-o", "--json"},              "| -o | --json ",                    false},
      {{"a", "--", "--force"},              "| a | --force ",                    false},
      {{"-", "-o", "-"},                    "--output=- | - ",                   false},
      {{"img", "--help"},                   "help | img ",                       false},
      {{"-h"},                              "help ",                             false},
      {{"--", "--help"},                    "| --help ",                         false},
      {{"--bogus"},                         "cmd: unknown option '--bogus'",     true},
      {{"--bogus=1"},                       "cmd: unknown option '--bogus'",     true},
      {{"-x"},                              "cmd: unknown option '-x'",          true},
      {{"--sign"},                          "cmd: ambiguous option '--sign' (--sign-key, --sign-cert)", true},
      {{"img", "--output"},                 "cmd: option --output needs a value", true},
      {{"-o"},                              "cmd: option --output needs a value", true},
      {{"--json=yes"},                      "cmd: option --json takes no value", true},
      {{"--\x1b[2J"},                       "cmd: unknown option '--\\x1b[2J'",   true},
  };
  // clang-format on
  for (const Case &c : cases) {
    std::string args;
    for (const std::string &a : c.args)
      args += a + " ";
    try {
      std::string got = shown(parse_command_line("cmd", c.args, specs));
      // Without this check a line that should fail would be reported only as a text mismatch.
      EXPECT_FALSE(c.error) << args << "gave " << got;
      EXPECT_EQ(got, c.expected) << args;
    } catch (const Usage_error &e) {
      EXPECT_TRUE(c.error) << args << "failed: " << e.what();
      EXPECT_EQ(std::string(e.what()), c.expected) << args;
    }
  }
}

}  // namespace

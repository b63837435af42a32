/*
 * Turns a command's option table into the tables getopt_long wants, runs it over a private copy of
 * the arguments, and collects options, words and the help flag. Each option has one integer key
 * that its short and long forms both return, so a lookup by key gives the long name whichever was
 * typed. Getopt's own messages are off; its error codes become Usage_error here. Its state is
 * global to the process, so two calls must not run at once.
 */
#include "bootimage/option_parser.h"

#include <getopt.h>

#include "bootimage/text_escape.h"

namespace bootimage {

namespace {

constexpr int help_key = 'h';

std::string spelled(const Option_spec &s) { return std::string("--") + s.name; }

const Option_spec *by_key(const std::vector<Option_spec> &specs, int key) {
  for (const Option_spec &s : specs)
    if (s.key == key)
      return &s;
  return nullptr;
}

}  // namespace

Command_line parse_command_line(const std::string &command, const std::vector<std::string> &args,
                                const std::vector<Option_spec> &given_specs) {
  std::vector<Option_spec> specs = given_specs;
  specs.push_back({"help", help_key, false});
  // Keys from 256 up cannot clash with a short option's letter: a long-only option at index 1 gets
  // 257.
  for (size_t i = 0; i < specs.size(); ++i)
    if (specs[i].key == 0)
      specs[i].key = 256 + static_cast<int>(i);
  // ':' first: a missing value is told apart from an unknown option.
  std::string shorts = ":";
  std::vector<option> longs;
  for (const Option_spec &s : specs) {
    if (s.key < 256) {
      shorts += static_cast<char>(s.key);
      if (s.takes_value)
        shorts += ':';
    }
    longs.push_back({s.name, s.takes_value ? required_argument : no_argument, nullptr, s.key});
  }
  // getopt_long finds the end of the table by this all-zero entry.
  longs.push_back({nullptr, 0, nullptr, 0});

  std::vector<std::string> storage = {"bootimage " + command};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // These pointers lead into storage, which must not grow or change from here on.
  for (std::string &a : storage)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  Command_line line;
  opterr = 0;
  optind = 0;  // glibc: start afresh
  for (;;) {
    int index = -1;
    int key = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), &index);
    if (key == -1)
      break;
    // The word getopt looked at last, for messages (getopt reorders argv,
    // not storage).
    const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    // For a known long option given an unwanted "=value", glibc sets optopt to the option's key;
    // for an unknown or ambiguous long name it leaves 0.
    if (key == '?' && optopt && word.rfind("--", 0) == 0 && word.find('=') != std::string::npos)
      throw Usage_error(command + ": option " + escaped(word.substr(0, word.find('='))) +
                        " takes no value");
    if (key == '?') {
      std::string what = optopt && optopt < 256 ? std::string("-") + static_cast<char>(optopt)
                                                : word.substr(0, word.find('='));
      std::string candidates;
      // A prefix that fits several names also comes back as '?'. If "--o" fits "--output" and
      // "--owner", both are listed, and the comma between them marks the case as ambiguous.
      if (what.rfind("--", 0) == 0)
        for (const Option_spec &c : specs)
          if (spelled(c).rfind(what, 0) == 0)
            candidates += (candidates.empty() ? "" : ", ") + spelled(c);
      if (candidates.find(',') != std::string::npos)
        throw Usage_error(command + ": ambiguous option '" + escaped(what) + "' (" + candidates +
                          ")");
      throw Usage_error(command + ": unknown option '" + escaped(what) + "'");
    }
    if (key == ':') {
      const Option_spec *s = optopt ? by_key(specs, optopt) : nullptr;
      std::string what = s ? spelled(*s) : word;
      throw Usage_error(command + ": option " + escaped(what) + " needs a value");
    }
    if (key == help_key) {
      line.help = true;
      continue;
    }
    const Option_spec *s = by_key(specs, key);
    line.options.push_back({s ? spelled(*s) : "", optarg ? optarg : ""});
  }
  // getopt has moved the words behind the options in argv by now, so they are read from there and
  // not from storage.
  for (int i = optind; i < argc; ++i)
    line.words.push_back(argv[i]);
  return line;
}

}  // namespace bootimage

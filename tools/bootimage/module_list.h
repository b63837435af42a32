// Modules named in a list file or on the command line.
//
// List file syntax, one module per line:
//
//   KIND FILE [KEY=VALUE ...] [-- ARGUMENTS]
//
// KIND is kernel, zorbin (also rootpager), roottask or module (also other).
// FILE is relative to the list file's directory unless absolute. KEY=VALUE
// words are module attributes ("nodes=0-3", "reloc=y"; the value may be
// empty, it may not contain blanks). Everything after the word "--" up to
// the end of the line, blanks around it removed, is the module's argument
// text: its command line is the file name, a blank and that text. A word
// that begins with "#" starts a comment up to the end of the line (not
// within ARGUMENTS); blank lines are ignored. A line may not hold a NUL,
// nor repeat an attribute key. Every error names the list file and line
// ("FILE:LINE: ..."), and so do later errors about a module it gave (see
// Module_input::origin).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bootimage/image_writer.h"

namespace bootimage {

// Throws Error for an unknown word.
Module_kind parse_kind(const std::string &word);

// A module whose data is the file at path: name = the file's name,
// command line = name, or name, a blank and args.
Module_input module_from_file(Module_kind kind, const std::string &path, const std::string &args,
                              Attribute_store attributes = {});

// "KEY=VALUE", views into word; throws Error (prefixed with where) without
// "=" or key.
Attribute_view parse_attribute(std::string_view word, const std::string &where);

// text: the list file's contents; source: its path, for messages and for
// resolving relative file names.
std::vector<Module_input> parse_module_list(std::string_view text, const std::string &source);
std::vector<Module_input> read_module_list(const std::string &path);

}  // namespace bootimage

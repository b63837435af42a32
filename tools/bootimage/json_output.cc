/*
 * Turns an image's contents or a verify result into indented JSON and returns 0 or 1 for the exit
 * status. Attribute lists take a detour: the document is built with marker strings, dumped to
 * text, and Attribute_lists::print then puts the records in place of the markers. The attribute
 * blocks must therefore outlive the printing. Problem and warning lines are split by
 * problem_place, which compares them with the labels of the image's modules.
 */
#include "bootimage/json_output.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "bootimage/error.h"
#include "bootimage/image_writer.h"
#include "bootimage/list_command.h"
#include "bootimage/measurements.h"
#include "bootimage/module_compression.h"
#include "bootimage/module_digests.h"
#include "bootimage/text_escape.h"

namespace bootimage {

using nlohmann::json;

namespace {

json text(const Image_text &t) { return t.readable ? json(escaped(t.text)) : json(nullptr); }

// Attribute lists go into the printed text as they are read from the
// image, one record at a time: a block of millions of records never becomes
// millions of JSON values. The document holds a marker string for each list
// until then (0x7f is printed as it is, and escaped texts never hold it).
class Attribute_lists {
public:
  // The number in the marker is the block's index in blocks. A null block gets a marker too and is
  // printed as an empty array. Only the pointer is kept, so the block must not move before print
  // has run.
  json marker(const Attribute_block *block) {
    blocks.push_back(block);
    return marker_text(std::to_string(blocks.size() - 1));
  }

  void print(const std::string &text, std::ostream &out) const {
    const std::string start = "\"" + marker_text("");
    size_t at = 0;
    // With the marker for index 12, digits to end spans "12" and blocks.at(12) is printed. Both
    // quotes around the marker go with it, since start includes the opening one and at moves past
    // the closing one.
    for (size_t found; (found = text.find(start, at)) != std::string::npos;) {
      out.write(text.data() + at, static_cast<std::streamsize>(found - at));
      size_t digits = found + start.size(), end = text.find('"', digits);
      size_t line = text.rfind('\n', found);
      // Counts the leading spaces of the marker's line, so that the list lines up with its key. A
      // module's "attributes" key stands at 6 spaces, which puts its records at 8 and their fields
      // at 10.
      size_t indent = text.find_first_not_of(' ', line + 1) - (line + 1);
      print_list(blocks.at(std::stoul(text.substr(digits, end - digits))), indent, out);
      at = end + 1;
    }
    out.write(text.data() + at, static_cast<std::streamsize>(text.size() - at));
  }

private:
  static std::string marker_text(const std::string &index) {
    return "\x7f"
           "attributes " +
           index;
  }

  // As json::dump(2) lays out an array of {"key", "value"} objects.
  static void print_list(const Attribute_block *block, size_t indent, std::ostream &out) {
    const std::string outer(indent + 2, ' '), inner(indent + 4, ' ');
    // The opening bracket comes out with the first record, so a list without records can still be
    // printed as [] on one line.
    const char *separator = "[\n";
    bool any = false;
    if (block)
      for (const Attribute_view &a : attribute_records(*block)) {
        out << separator << outer << "{\n"
            << inner << "\"key\": " << json(escaped(a.key)).dump() << ",\n"
            << inner << "\"value\": " << json(escaped(a.value)).dump() << "\n"
            << outer << "}";
        separator = ",\n";
        any = true;
      }
    out << (any ? "\n" + std::string(indent, ' ') + "]" : std::string("[]"));
  }

  std::vector<const Attribute_block *> blocks;
};

// A label's position is the number problem_place reports as the module, so the order must stay
// that of c->modules.
std::vector<std::string> labels_of(const Image_contents *c) {
  std::vector<std::string> labels;
  if (c)
    for (const Image_module &m : c->modules)
      labels.push_back(module_label(m));
  return labels;
}

json problems(const std::vector<std::string> &lines, const std::vector<std::string> &labels) {
  json list = json::array();
  for (const std::string &line : lines) {
    Problem_place p = problem_place(line, labels);
    json entry = {{"place", p.place}, {"message", p.message}};
    entry["module"] = p.module >= 0 ? json(p.module) : json(nullptr);
    list.push_back(entry);
  }
  return list;
}

// For a compressed module "size" is the unpacked size, and the figures of the bytes held in the
// image go under "stored", which stays null for other modules.
json module_json(const Image_module &m, const Module_digest &d, Attribute_lists &lists) {
  json j = {{"index", m.index},
            {"kind", kind_name(m.kind)},
            {"address", m.start_address},
            {"size", m.compressed ? m.size_uncompressed : m.size},
            {"md5", text(m.md5)},
            {"sha256", nullptr},
            {"name", text(m.name)},
            {"cmdline", text(m.cmdline)},
            {"attributes", lists.marker(m.attributes.present ? &m.attributes : nullptr)},
            {"stored", nullptr}};
  auto digest = [](const std::string &hex) { return hex.empty() ? json(nullptr) : json(hex); };
  j["sha256"] = digest(d.sha256);
  if (m.compressed)
    j["stored"] = {{"compression", compression_name(m.compression)},
                   {"size", m.size},
                   {"ratio", ratio_text(m.size, m.size_uncompressed)},
                   {"md5", text(m.md5_compressed)},
                   {"sha256", digest(d.stored_sha256)}};
  return j;
}

// The third argument, ensure_ascii, must stay false: with true the library writes 0x7f as an
// escape and Attribute_lists::print no longer finds its markers. The indent of 2 is the one
// print_list continues.
std::string dumped(const json &j) {
  // Escaped texts are ASCII; replace keeps any other byte from throwing.
  return j.dump(2, ' ', false, json::error_handler_t::replace);
}

void print(const json &j, std::ostream &out) { out << dumped(j) << "\n"; }

}  // namespace

Problem_place problem_place(const std::string &line, const std::vector<std::string> &labels) {
  Problem_place p{"image", -1, line};
  size_t end = std::string::npos;
  // The longest label that starts the line ("module 1 'a b'" before "module 1 'a'").
  for (size_t i = 0; i < labels.size(); ++i) {
    const std::string &l = labels[i];
    // The character after the label has to be a colon or a space, so that a label which is merely
    // the beginning of a longer word or number does not match.
    if (line.compare(0, l.size(), l) == 0 && line.size() > l.size() &&
        (line[l.size()] == ':' || line[l.size()] == ' ') &&
        (end == std::string::npos || l.size() > end)) {
      end = l.size();
      p.module = static_cast<long>(i);
    }
  }
  // The limit of 40 keeps a colon far into a sentence from turning half the message into a place.
  // Without a label or an early colon the whole line is the message and the place is "image".
  size_t colon = line.find(": ");
  // Otherwise a place is a few words before the first colon ("info block: ...",
  // "PE section '.data': ...").
  if (end == std::string::npos && colon != std::string::npos && colon <= 40)
    end = colon;
  if (end == std::string::npos)
    return p;
  p.place = line.substr(0, end);
  // "info block: too short" has end 10 and gives "info block" and "too short". After a label
  // followed by a space, only that one character is dropped.
  p.message = line.substr(line.compare(end, 2, ": ") == 0 ? end + 2 : end + 1);
  return p;
}

int list_image_json(const std::string &path, const Image_contents &c, std::ostream &out) {
  json modules = json::array();
  Attribute_lists lists;
  const json image_attributes = lists.marker(&c.image_attributes);
  // A copy, because MD5 and measurement warnings are added to the printed list while the return
  // value depends on c.problems alone.
  std::vector<std::string> warnings = c.problems;
  std::vector<Module_digest> digests = digest_modules(c, {false, c.file_mapping, true});
  for (const Image_module &m : c.modules) {
    modules.push_back(module_json(m, digests[m.index], lists));
    std::string w = md5_warning(m, digests[m.index].stored);
    if (!w.empty())
      warnings.push_back(w);
  }
  // What the loader measures into a TPM, as pcr --json gives its events.
  json measurements = nullptr;
  try {
    measurements = json::array();
    for (const Predicted_event &e : predict_events(c, hash_bank("sha256")))
      measurements.push_back({{"pcr", e.event.pcr},
                              {"type", e.event.type},
                              {"description", escaped(e.description)},
                              {"digest", hex(e.digest)}});
  } catch (const Error &e) {
    // Drops what was gathered so far: null means the events could not be predicted, an empty array
    // that there are none. The listing itself still succeeds.
    measurements = nullptr;
    warnings.push_back(std::string("no measurements: ") + e.what());
  }
  json j = {{"file", escaped(path)},
            {"loader_cmdline", text(c.loader_cmdline)},
            {"signature", signature_summary(c.file, c.file_size, c.pe)},
            {"loader_end", c.loader_end},
            {"module_area", c.module_area},
            {"module_header", c.module_header_addr},
            {"info_block", c.info_address},
            {"image_attributes", image_attributes},
            {"modules", modules},
            {"measurements", measurements},
            {"problems", problems(warnings, labels_of(&c))}};
  // The text must be complete before this call, as the markers are looked up in the dumped form.
  lists.print(dumped(j), out);
  out << "\n";
  return c.problems.empty() ? 0 : 1;
}

int print_verify_json(const std::string &path, const Image_contents *image,
                      const Verify_report &report, const Signature_report &signature,
                      std::ostream &out) {
  // Without an image there are no labels, and places come from the text before the first colon
  // only.
  const std::vector<std::string> labels = labels_of(image);
  json sig = nullptr;
  if (signature.readable) {
    sig = {{"summary", signature.summary}, {"checked", signature.checked}};
    // null means the signature was not checked, so false always stands for a check that failed.
    sig["verified"] = signature.checked ? json(signature.ok) : json(nullptr);
    sig["message"] = signature.checked ? json(signature.message) : json(nullptr);
  }
  json j = {{"file", escaped(path)},
            {"ok", report.problems.empty()},
            {"problems", problems(report.problems, labels)},
            {"warnings", problems(report.warnings, labels)},
            {"signature", sig}};
  print(j, out);
  // Warnings are printed but leave the status at 0.
  return report.problems.empty() ? 0 : 1;
}

}  // namespace bootimage

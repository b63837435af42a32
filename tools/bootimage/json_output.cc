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

json attributes(const Attribute_block &block) {
  json list = json::array();
  for (const Attribute_view &a : attribute_list(block))
    list.push_back({{"key", escaped(a.key)}, {"value", escaped(a.value)}});
  return list;
}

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

json module_json(const Image_module &m, const Module_digest &d) {
  json j = {{"index", m.index},
            {"kind", kind_name(m.kind)},
            {"address", m.start_address},
            {"size", m.compressed ? m.size_uncompressed : m.size},
            {"md5", text(m.md5)},
            {"sha256", nullptr},
            {"name", text(m.name)},
            {"cmdline", text(m.cmdline)},
            {"attributes", m.attributes.present ? attributes(m.attributes) : json::array()},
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

void print(const json &j, std::ostream &out) {
  // Escaped texts are ASCII; replace keeps any other byte from throwing.
  out << j.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
}

}  // namespace

Problem_place problem_place(const std::string &line, const std::vector<std::string> &labels) {
  Problem_place p{"image", -1, line};
  size_t end = std::string::npos;
  // The longest label that starts the line ("module 1 'a b'" before "module 1 'a'").
  for (size_t i = 0; i < labels.size(); ++i) {
    const std::string &l = labels[i];
    if (line.compare(0, l.size(), l) == 0 && line.size() > l.size() &&
        (line[l.size()] == ':' || line[l.size()] == ' ') &&
        (end == std::string::npos || l.size() > end)) {
      end = l.size();
      p.module = static_cast<long>(i);
    }
  }
  size_t colon = line.find(": ");
  // Otherwise a place is a few words before the first colon ("info block: ...",
  // "PE section '.data': ...").
  if (end == std::string::npos && colon != std::string::npos && colon <= 40)
    end = colon;
  if (end == std::string::npos)
    return p;
  p.place = line.substr(0, end);
  p.message = line.substr(line.compare(end, 2, ": ") == 0 ? end + 2 : end + 1);
  return p;
}

int list_image_json(const std::string &path, const Image_contents &c, std::ostream &out) {
  json modules = json::array();
  std::vector<std::string> warnings = c.problems;
  std::vector<Module_digest> digests = digest_modules(c, {false, c.file_mapping, true});
  for (const Image_module &m : c.modules) {
    modules.push_back(module_json(m, digests[m.index]));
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
            {"image_attributes", attributes(c.image_attributes)},
            {"modules", modules},
            {"measurements", measurements},
            {"problems", problems(warnings, labels_of(&c))}};
  print(j, out);
  return c.problems.empty() ? 0 : 1;
}

int print_verify_json(const std::string &path, const Image_contents *image,
                      const Verify_report &report, const Signature_report &signature,
                      std::ostream &out) {
  const std::vector<std::string> labels = labels_of(image);
  json sig = nullptr;
  if (signature.readable) {
    sig = {{"summary", signature.summary}, {"checked", signature.checked}};
    sig["verified"] = signature.checked ? json(signature.ok) : json(nullptr);
    sig["message"] = signature.checked ? json(signature.message) : json(nullptr);
  }
  json j = {{"file", escaped(path)},
            {"ok", report.problems.empty()},
            {"problems", problems(report.problems, labels)},
            {"warnings", problems(report.warnings, labels)},
            {"signature", sig}};
  print(j, out);
  return report.problems.empty() ? 0 : 1;
}

}  // namespace bootimage

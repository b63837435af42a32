/*
 * Turns a Boot_result into JSON and back, and prints it as text. to_json and from_json are the two
 * ends of the pipe in boot_isolated, so a field added to one must be added to the other, under the
 * same key. Most text is made printable on the way into JSON and does not come back exactly; the
 * console also travels as raw bytes and does.
 */
#include "bootimage/board_sim/boot_report.h"

#include <stdio.h>

namespace board_sim {
namespace {

using nlohmann::json;

std::string hex(uint64_t v) {
  // Room for "0x", 16 digits and the terminator, 19 bytes at most.
  char b[24];
  snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

// Keeps empty lines but adds none for a final newline: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The verdicts from_json can recognise. One left out here would be read back as Not_simulated.
const Boot_result::Verdict verdicts[] = {
    Boot_result::Verdict::Started, Boot_result::Verdict::Stopped,
    Boot_result::Verdict::Not_stopping, Boot_result::Verdict::Not_simulated};

// JSON strings must be UTF-8; the console may carry any byte.
std::string printable(const std::string &s) {
  std::string out;
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and land
  // in the control character case.
  for (unsigned char c : s)
    if (c == '\e')
      out += "\\e";
    else if (c < 0x20 && c != '\t')
      out += '?';
    else if (c >= 0x80)
      out += '?';
    else
      out.push_back(static_cast<char>(c));
  return out;
}

}  // namespace

json to_json(const Boot_result &r) {
  json j;
  j["verdict"] = verdict_name(r.verdict);
  j["started"] = r.verdict == Boot_result::Verdict::Started;
  j["reason"] = printable(r.reason);
  j["console"] = json::array();
  for (const std::string &l : lines_of(r.console))
    j["console"].push_back(printable(l));
  // A binary value keeps every byte, which the lines above do not; from_json restores the console
  // from this one alone.
  j["raw_console"] = json::binary(std::vector<uint8_t>(r.console.begin(), r.console.end()));
  j["image"] = {{"base", r.image_base}, {"size", r.image_size}, {"stack_pointer", r.stack_pointer}};
  j["entries"] = {
      {"kernel", r.kernel_entry}, {"zorbin", r.zorbin_entry}, {"roottask", r.roottask_entry}};
  j["kernel_info_page"] = r.kip;
  j["module_information"] = r.mbi;
  j["modules"] = json::array();
  // The module's flags go under the key "kind", and from_json reads them back from there.
  for (const Placed_module &m : r.modules)
    j["modules"].push_back({{"index", m.index},
                            {"kind", m.flags},
                            {"start", m.start},
                            {"end", m.end},
                            {"cmdline", printable(m.cmdline)}});
  j["regions"] = json::array();
  // Type names come from fixed tables in the simulation, so only the region's name needs
  // printable.
  for (const Placed_region &g : r.regions)
    j["regions"].push_back(
        {{"first", g.first}, {"last", g.last}, {"type", g.type}, {"name", printable(g.name)}});
  j["descriptors"] = json::array();
  for (const Descriptor &d : r.descriptors)
    j["descriptors"].push_back(
        {{"first", d.first}, {"last", d.last}, {"type", d.type}, {"sub_type", d.sub_type}});
  j["warnings"] = json::array();
  for (const std::string &w : r.warnings)
    j["warnings"].push_back(printable(w));
  return j;
}

// A missing key or a value of the wrong type throws, which boot_isolated catches and reports as a
// failed simulation. "started" is not read, as it follows from the verdict.
Boot_result from_json(const json &j) {
  Boot_result r;
  for (Boot_result::Verdict v : verdicts)
    if (j.at("verdict") == verdict_name(v))
      r.verdict = v;
  r.reason = j.at("reason");
  const auto &raw = j.at("raw_console").get_binary();
  r.console.assign(raw.begin(), raw.end());
  r.image_base = j.at("image").at("base");
  r.image_size = j.at("image").at("size");
  r.stack_pointer = j.at("image").at("stack_pointer");
  r.kernel_entry = j.at("entries").at("kernel");
  r.zorbin_entry = j.at("entries").at("zorbin");
  r.roottask_entry = j.at("entries").at("roottask");
  r.kip = j.at("kernel_info_page");
  r.mbi = j.at("module_information");
  // The values fill the struct by position, so their order here must follow the order of its
  // fields; the same goes for regions and descriptors.
  for (const json &m : j.at("modules"))
    r.modules.push_back({m.at("index"), m.at("kind"), m.at("start"), m.at("end"), m.at("cmdline")});
  for (const json &g : j.at("regions"))
    r.regions.push_back({g.at("first"), g.at("last"), g.at("type"), g.at("name")});
  for (const json &d : j.at("descriptors"))
    r.descriptors.push_back({d.at("first"), d.at("last"), d.at("type"), d.at("sub_type")});
  for (const json &w : j.at("warnings"))
    r.warnings.push_back(w);
  return r;
}

void print_summary(const Board &board, const Boot_result &r, std::ostream &out) {
  out << "---- bootimage boot: " << board.name << " (" << board.description << ")\n";
  out << "loader image  " << hex(r.image_base) << " + " << hex(r.image_size) << ", stack at "
      << hex(r.stack_pointer) << "\n";
  // A module's end is past its last byte, hence the ")". Regions and descriptors below are printed
  // with "]" because their last address is included.
  for (const Placed_module &m : r.modules)
    out << "module " << m.index << "      [" << hex(m.start) << ", " << hex(m.end) << ") kind "
        << m.flags << " " << printable(m.cmdline) << "\n";
  // Zero means not found, for this address and the next, so the line is left out.
  if (r.mbi)
    out << "module info   " << hex(r.mbi) << "\n";
  if (r.kip)
    out << "kernel info   " << hex(r.kip) << "\n";
  for (const Placed_region &g : r.regions)
    out << "region        [" << hex(g.first) << ", " << hex(g.last) << "] " << g.type << " "
        << printable(g.name) << "\n";
  for (const Descriptor &d : r.descriptors)
    out << "descriptor    [" << hex(d.first) << ", " << hex(d.last) << "] " << d.type
        << (d.sub_type ? " sub-type " + std::to_string(d.sub_type) : "") << "\n";
  // The entry points are shown only for a started kernel. If no info page was found, zorbin and
  // roottask show as 0x0.
  if (r.verdict == Boot_result::Verdict::Started)
    out << "entries       kernel " << hex(r.kernel_entry) << ", zorbin " << hex(r.zorbin_entry)
        << ", roottask " << hex(r.roottask_entry) << "\n";
  for (const std::string &w : r.warnings)
    out << "warning       " << printable(w) << "\n";
  out << "verdict       " << verdict_name(r.verdict);
  if (!r.reason.empty())
    out << ": " << printable(r.reason);
  out << "\n";
}

}  // namespace board_sim

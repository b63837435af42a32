/*
 * Predicts PCR values from an image file: the options are parsed, the bank name is resolved, the
 * mapped image is turned into events, and the events into one value per PCR. The JSON and the text
 * form are both printed from these same events and values, so they cannot disagree.
 */
#include "bootimage/pcr_command.h"

#include <nlohmann/json.hpp>

#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/image_reader.h"
#include "bootimage/measurements.h"
#include "bootimage/option_parser.h"
#include "bootimage/text_escape.h"

namespace bootimage {

const std::vector<Option_spec> pcr_options = {{"bank", 0, true}, {"json", 0, false}};

namespace {

struct Pcr_options {
  std::string image;
  std::string bank = "sha256";
  bool json = false;
};

Pcr_options parse(const std::vector<std::string> &args) {
  Pcr_options o;
  Command_line line = parse_command_line("pcr", args, pcr_options);
  for (const Given_option &g : line.options) {
    if (g.name == "--bank")
      o.bank = g.value;
    else if (g.name == "--json")
      o.json = true;
  }
  if (line.words.size() != 1)
    throw Usage_error("pcr: give exactly one IMAGE");
  o.image = line.words[0];
  return o;
}

}  // namespace

// One-digit PCR numbers get three spaces behind them and larger ones two, so the digests of PCR 9
// and PCR 11 start in the same column.
void print_measurements(const std::vector<Predicted_event> &events, std::ostream &out) {
  out << events.size() << " measurements:\n";
  for (const Predicted_event &e : events)
    out << "  PCR " << e.event.pcr << (e.event.pcr < 10 ? "   " : "  ") << hex(e.digest) << "  "
        << (e.description.empty() ? "separator" : escaped(e.description)) << "\n";
}

int pcr_command(const std::vector<std::string> &args, std::ostream &out) {
  Pcr_options o = parse(args);
  Hash_bank bank;
  // A bank name that cannot be resolved is a mistake on the command line, so its Error becomes a
  // Usage_error, before the image is opened.
  try {
    bank = hash_bank(o.bank);
  } catch (const Error &e) {
    throw Usage_error(std::string("pcr: ") + e.what());
  }
  Mapped_file f(o.image);
  std::vector<Predicted_event> events =
      f.reading([&] { return predict_events(read_image(f.data(), f.size()), bank); });
  std::map<uint32_t, std::vector<uint8_t>> pcrs = predict_pcrs(events, bank);

  if (o.json) {
    // ordered_json keeps keys in the order of insertion: bank, pcrs, events. The map is sorted by
    // number, so PCR 11 follows PCR 9 although the keys are strings.
    nlohmann::ordered_json j;
    j["bank"] = bank.name;
    // Set explicitly, as is the events array below: without entries they print as {} and [] where
    // an unassigned value would print as null.
    j["pcrs"] = nlohmann::ordered_json::object();
    for (const auto &[pcr, value] : pcrs)
      j["pcrs"][std::to_string(pcr)] = hex(value);
    j["events"] = nlohmann::ordered_json::array();
    for (const Predicted_event &e : events)
      j["events"].push_back({{"pcr", e.event.pcr},
                             {"type", e.event.type},
                             {"description", escaped(e.description)},
                             {"digest", hex(e.digest)},
                             {"event_data", hex(e.logged)}});
    out << j.dump(2) << "\n";
    return 0;
  }
  out << "PCR values at the kernel's start (" << bank.name
      << "), from the reset value and only the loader's measurements:\n";
  for (const auto &[pcr, value] : pcrs)
    out << "  PCR " << pcr << (pcr < 10 ? "   " : "  ") << hex(value) << "\n";
  print_measurements(events, out);
  return 0;
}

}  // namespace bootimage

#include "bootimage/pcr_command.h"

#include <getopt.h>

#include <nlohmann/json.hpp>

#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/image_reader.h"
#include "bootimage/measurements.h"
#include "bootimage/text_escape.h"

namespace bootimage {

namespace {

struct Pcr_options {
  std::string image;
  std::string bank = "sha256";
  bool json = false;
};

Pcr_options parse(const std::vector<std::string> &args) {
  Pcr_options o;
  std::vector<std::string> words = {"bootimage pcr"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  static const option long_options[] = {
      {"bank", required_argument, nullptr, 'b'},
      {"json", no_argument, nullptr, 'j'},
      {nullptr, 0, nullptr, 0},
  };
  optind = 0;  // getopt starts afresh for every call
  opterr = 0;
  for (int c; (c = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), "", long_options,
                               nullptr)) != -1;) {
    if (c == 'b')
      o.bank = optarg;
    else if (c == 'j')
      o.json = true;
    else if (optopt == 'b')
      throw Usage_error("pcr: --bank needs a value (sha256 or sha1)");
    else
      throw Usage_error("pcr: unknown option '" + escaped(argv[optind - 1]) + "'");
  }
  if (static_cast<size_t>(optind) + 1 != argv.size() - 1)
    throw Usage_error("pcr: give exactly one IMAGE");
  o.image = argv[optind];
  return o;
}

}  // namespace

void print_measurements(const std::vector<Predicted_event> &events, std::ostream &out) {
  out << events.size() << " measurements:\n";
  for (const Predicted_event &e : events)
    out << "  PCR " << e.event.pcr << (e.event.pcr < 10 ? "   " : "  ") << hex(e.digest) << "  "
        << (e.description.empty() ? "separator" : escaped(e.description)) << "\n";
}

int pcr_command(const std::vector<std::string> &args, std::ostream &out) {
  Pcr_options o = parse(args);
  Hash_bank bank;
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
    nlohmann::ordered_json j;
    j["bank"] = bank.name;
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

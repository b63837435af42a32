// "bootimage pcr" and the measurements "bootimage list" shows: the PCR
// values worked out here on their own (the TPM's extend from zeros over the
// hashes of the measured bytes), the events, one changed byte, usage.
#include "bootimage/pcr_command.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/tool_workspace.h"

namespace {

using Fake::Outcome;

// Hands every call the same fixed source date, so that two images built in one test cannot differ
// by the moment they were made.
Outcome run(const std::vector<std::string> &args) {
  bootimage::Cli_environment env;
  env.source_date_epoch = "1724510906";
  return Fake::run_tool(args, env);
}

// The digest length is known only after the call, so the buffer starts at OpenSSL's maximum and is
// then cut to size: 20 bytes for SHA-1, 32 for SHA-256, 48 for SHA-384. The cut matters because
// extended() appends the result and hashes the whole vector again.
std::vector<uint8_t> hash(const EVP_MD *md, const std::vector<uint8_t> &data) {
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned size = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr), 1);
  out.resize(size);
  return out;
}

// Lowercase with two digits a byte, so 0x0a gives "0a". The tests compare these strings with the
// tool's output as text, so case and leading zeros count.
std::string to_hex(const std::vector<uint8_t> &bytes) {
  std::string s;
  char two[3];
  for (uint8_t b : bytes) {
    snprintf(two, sizeof two, "%02x", b);
    s += two;
  }
  return s;
}

std::vector<uint8_t> bytes(const std::string &s) { return {s.begin(), s.end()}; }

// The TPM's extend, from the reset value: value = H(value || H(measured)).
std::string extended(const EVP_MD *md, const std::vector<std::vector<uint8_t>> &measured) {
  // The reset value is as long as the bank's digest, 32 zero bytes for SHA-256.
  std::vector<uint8_t> value(EVP_MD_get_size(md), 0);
  for (const auto &m : measured) {
    std::vector<uint8_t> d = hash(md, m);
    // For SHA-256 the old value and the new digest make 64 bytes, which the next line hashes down
    // to 32 again. Since each step feeds the next, the order of the measured items decides the
    // final value.
    value.insert(value.end(), d.begin(), d.end());
    value = hash(md, value);
  }
  return to_hex(value);
}

struct Workspace : Fake::Tool_workspace {
  // An image of the three programs and config.txt.
  std::string build(const std::string &name, const std::string &loader_cmdline,
                    const std::string &config_args, const std::string &config_file = "config.txt") {
    // An --args option belongs to the program named just before it: "-serial_esc" goes to
    // test_kernel and config_args to the last module. zorbin and roottask get none.
    Outcome b =
        run({"build", "-t", tmpl, "-o", dir.file(name), "-c", loader_cmdline, "--kernel",
             f("test_kernel"), "--args", "-serial_esc", "--zorbin", f("zorbin"), "--roottask",
             f("roottask"), "--module", f(config_file), "--args", config_args});
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. A
    // failed build is recorded and the caller still gets the path.
    EXPECT_EQ(b.status, 0) << b.err;
    return dir.file(name);
  }
  nlohmann::json pcr_json(const std::string &image, const std::string &bank) {
    Outcome o = run({"pcr", image, "--bank", bank, "--json"});
    EXPECT_EQ(o.status, 0) << o.err;
    return nlohmann::json::parse(o.out);
  }
};

TEST(Bootimage_pcr, PredictsBothPcrsFromTheirResetValueInEachBank) {
  Workspace w;
  std::string image = w.build("image.efi", "bootstrap -x", "mode=2");
  // The four zero bytes are measured last into both PCRs, after all modules.
  const std::vector<uint8_t> separator(4, 0);
  // What the loader measures, in its order.
  const std::vector<std::vector<uint8_t>> modules_pcr = {
      w.dir.read("test_kernel"), w.dir.read("zorbin"), w.dir.read("roottask"),
      w.dir.read("config.txt"), separator};
  // The loader's own command line comes first, then for each module its name and arguments. A
  // module without arguments is measured as its bare name, with no space behind it.
  const std::vector<std::vector<uint8_t>> cmdline_pcr = {
      bytes("bootstrap -x"), bytes("test_kernel -serial_esc"), bytes("zorbin"),
      bytes("roottask"),     bytes("config.txt mode=2"),       separator};
  struct Bank {
    const char *name;
    const EVP_MD *md;
  };
  // Each bank needs its own full calculation, because the digest length changes both the reset
  // value and every step of the extend.
  for (const Bank &bank :
       {Bank{"sha256", EVP_sha256()}, Bank{"sha1", EVP_sha1()}, Bank{"sha384", EVP_sha384()}}) {
    SCOPED_TRACE(bank.name);
    nlohmann::json j = w.pcr_json(image, bank.name);
    EXPECT_EQ(j["bank"], bank.name);
    ASSERT_EQ(j["pcrs"].size(), 2u);
    EXPECT_EQ(j["pcrs"]["9"], extended(bank.md, modules_pcr));
    EXPECT_EQ(j["pcrs"]["12"], extended(bank.md, cmdline_pcr));
  }

  // The event list is checked for SHA-256 alone, so that bank is read again here.
  nlohmann::json j = w.pcr_json(image, "sha256");
  // clang-format off
  const std::vector<std::tuple<int, int, std::string, std::vector<uint8_t>>> events = {
      {12, 13, "bootstrap command line", cmdline_pcr[0]},
      {9,  13, "module 0 test_kernel: stored bytes", modules_pcr[0]},
      {12, 13, "module 0 test_kernel: command line", cmdline_pcr[1]},
      {9,  13, "module 1 zorbin: stored bytes", modules_pcr[1]},
      {12, 13, "module 1 zorbin: command line", cmdline_pcr[2]},
      {9,  13, "module 2 roottask: stored bytes", modules_pcr[2]},
      {12, 13, "module 2 roottask: command line", cmdline_pcr[3]},
      {9,  13, "module 3 config.txt: stored bytes", modules_pcr[3]},
      {12, 13, "module 3 config.txt: command line", cmdline_pcr[4]},
      {9,  4,  "", separator},
      {12, 4,  "", separator},
  };
  // clang-format on
  ASSERT_EQ(j["events"].size(), events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    const auto &[pcr, type, text, measured] = events[i];
    const nlohmann::json &e = j["events"][i];
    EXPECT_EQ(e["pcr"], pcr);
    EXPECT_EQ(e["type"], type);
    EXPECT_EQ(e["description"], text);
    EXPECT_EQ(e["digest"], to_hex(hash(EVP_sha256(), measured)));
    // The digest covers the measured bytes, while the event data holds the description text. Only
    // the two separators, whose text is empty here, carry the measured bytes themselves as event
    // data.
    EXPECT_EQ(e["event_data"], to_hex(text.empty() ? separator : bytes(text)));
  }

  // The text form and list show the same digests, one line a measurement.
  Outcome p = run({"pcr", image});
  // Neither command names a bank, yet both outputs are compared with the SHA-256 values, so this
  // also pins the default bank.
  Outcome l = run({"list", image});
  ASSERT_EQ(p.status, 0) << p.err;
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_NE(p.out.find("  PCR 9   " + j["pcrs"]["9"].get<std::string>() + "\n"), std::string::npos)
      << p.out;
  // One loader command line, two measurements for each of four modules and two separators make 1 +
  // 8 + 2 = 11.
  EXPECT_NE(l.out.find("sha256 11 measurements:\n"), std::string::npos) << l.out;
  for (const auto &e : j["events"]) {
    // A one-digit PCR number gets three spaces behind it and a two-digit one gets two, which keeps
    // the digests in one column. A separator has no description and is printed by its type.
    std::string line = "  PCR " + std::to_string(e["pcr"].get<int>()) +
                       (e["pcr"] == 9 ? "   " : "  ") + e["digest"].get<std::string>() + "  " +
                       (e["type"] == 4 ? "separator" : e["description"].get<std::string>()) + "\n";
    EXPECT_NE(p.out.find(line), std::string::npos) << line << p.out;
    EXPECT_NE(l.out.find(line), std::string::npos) << line << l.out;
  }
}

// One changed byte changes the PCR it is measured into, and only that one.
TEST(Bootimage_pcr, OneChangedByteChangesItsPcrOnly) {
  Workspace w;
  std::vector<uint8_t> config = w.dir.read("config.txt");
  // Flipping the lowest bit always gives a different byte. The file must be longer than 100 bytes.
  config[100] ^= 1;
  // The changed copy goes into a subdirectory because the file's name is measured with its command
  // line. Under another name PCR 12 would change as well and hide what the case is meant to show.
  std::filesystem::create_directory(w.f("changed"));
  w.dir.write("changed/config.txt", config);  // the same name
  nlohmann::json base = w.pcr_json(w.build("base.efi", "bootstrap -x", "mode=2"), "sha256");
  struct Case {
    const char *what;
    std::string loader_cmdline, config_args, config_file;
    bool pcr9_changes, pcr12_changes;
  };
  // The first case rebuilds the same input under another output name, which shows that a
  // difference in the other cases comes from the changed input and not from building again.
  const Case cases[] = {
      {"nothing", "bootstrap -x", "mode=2", "config.txt", false, false},
      {"a module byte", "bootstrap -x", "mode=2", "changed/config.txt", true, false},
      {"a module's command line", "bootstrap -x", "mode=3", "config.txt", false, true},
      {"the loader's command line", "bootstrap -y", "mode=2", "config.txt", false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    nlohmann::json j =
        w.pcr_json(w.build("other.efi", c.loader_cmdline, c.config_args, c.config_file), "sha256");
    // Comparing the inequality with the expected flag tests both directions: a PCR that should
    // change and one that must stay.
    EXPECT_EQ(j["pcrs"]["9"] != base["pcrs"]["9"], c.pcr9_changes);
    EXPECT_EQ(j["pcrs"]["12"] != base["pcrs"]["12"], c.pcr12_changes);
  }
}

TEST(Bootimage_pcr, WrongUsageAndUnreadableImages) {
  Workspace w;
  std::string image = w.build("image.efi", "bootstrap", "");
  w.dir.write_text("not-an-image", "hello");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *message;
  };
  // Status 2 stands for a wrong command line and 1 for a file that cannot be used. The usage cases
  // pass a valid image where they pass one, so the arguments alone cause the error.
  const Case cases[] = {
      {{"pcr"}, 2, "pcr: give exactly one IMAGE"},
      {{"pcr", image, image}, 2, "pcr: give exactly one IMAGE"},
      {{"pcr", image, "--bank", "md5"}, 2, "unknown PCR bank 'md5'"},
      {{"pcr", image, "--bank"}, 2, "pcr: option --bank needs a value"},
      {{"pcr", image, "--sha256"}, 2, "pcr: unknown option '--sha256'"},
      {{"pcr", w.dir.file("missing.efi")}, 1, "missing.efi"},
      {{"pcr", w.dir.file("not-an-image")}, 1, "bootimage: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args.back() : "no arguments");
    Outcome o = run(c.args);
    EXPECT_EQ(o.status, c.status);
    // Nothing may reach standard output on failure, so a script reading it never takes a partial
    // result for PCR values.
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
}

}  // namespace

/*
 * Runs the tool with --json on one built image and compares the parsed output with the input
 * files, with read_image and with digests taken apart from the tool. Json_workspace builds that
 * image in its constructor, and the order of its options fixes the module indexes the checks rely
 * on. The remaining tests need no image and call sha256_hex and problem_place directly.
 */
#include "bootimage/json_output.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "bootimage/image_reader.h"
#include "bootimage/sha256.h"
#include "fakes/tool_workspace.h"

using namespace bootimage;
using namespace Fake;
using nlohmann::json;

namespace {

// The fixed epoch makes the creation date predictable: 1724510906 is 2024-08-24 14:48:26 UTC, the
// value the list test looks for.
Outcome run(std::vector<std::string> args) {
  Cli_environment env;
  env.source_date_epoch = "1724510906";
  return run_tool(args, env);
}

// The digest by libcrypto's one-shot call, apart from the tool's own path.
std::string sha256_of(const std::vector<uint8_t> &bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  char hex[3];
  std::string s;
  for (unsigned i = 0; i < n; ++i) {
    snprintf(hex, sizeof hex, "%02x", d[i]);
    s += hex;
  }
  return s;
}

// An image with a compressed module and a module whose name holds a colon
// and a quote, the characters a place in a message is told apart by; its
// attribute looks like what the listing writes in place of an attribute
// list until it prints it.
struct Json_workspace : Tool_workspace {
  Json_workspace() {
    std::string text;
    // The same 31 lines (238 bytes) repeat up to 20000 bytes, so the text packs well; the list
    // test needs the stored form to be smaller.
    for (int i = 0; text.size() < 20000; ++i)
      text += "line " + std::to_string(i % 31) + "\n";
    dir.write_text("data.txt", text);
    dir.write("odd:na'me", pattern(300, 9));
    // An --attr belongs to the file option before it: nodes to roottask, compress to data.txt,
    // note to odd:na'me. The note literal is split because a hex escape takes in all hex digits
    // that follow, the first letter of "attributes" included.
    Outcome b = run({"build",
                     "-t",
                     tmpl,
                     "-o",
                     f("image.efi"),
                     "-c",
                     "bootstrap -wait",
                     "--kernel",
                     f("test_kernel"),
                     "--args",
                     "-serial_esc",
                     "--zorbin",
                     f("zorbin"),
                     "--roottask",
                     f("roottask"),
                     "--attr",
                     "nodes=0",
                     "--module",
                     f("data.txt"),
                     "--attr",
                     "compress=zstd",
                     "--module",
                     f("odd:na'me"),
                     "--attr",
                     "note=\x7f"
                     "attributes 0\" \\"});
    // ASSERT macros return from the function and cannot be used in a constructor, so a failed
    // build is recorded and the test body still runs.
    EXPECT_EQ(b.status, 0) << b.err;
  }
};

TEST(Json_output, ListGivesEveryFieldWithBothDigests) {
  Json_workspace w;
  Outcome l = run({"list", "--json", w.f("image.efi")});
  ASSERT_EQ(l.status, 0) << l.err;
  // json keeps object keys sorted, so the comparison with dump(2) at the end also holds the tool
  // to that key order.
  json j = json::parse(l.out);
  std::vector<uint8_t> image = w.dir.read("image.efi");
  Image_contents c = read_image(image);

  EXPECT_EQ(j["file"], w.f("image.efi"));
  EXPECT_EQ(j["loader_cmdline"], "bootstrap -wait");
  EXPECT_EQ(j["signature"], "none (unsigned)");
  EXPECT_EQ(j["module_area"], c.module_area);
  EXPECT_EQ(j["module_header"], c.module_header_addr);
  EXPECT_EQ(j["info_block"], c.info_address);
  EXPECT_EQ(j["loader_end"], c.loader_end);
  EXPECT_EQ(j["problems"], json::array());
  json date = {{"key", "q9i:creation-date"}, {"value", "2024-08-24 14:48:26 UTC+0000"}};
  EXPECT_NE(std::find(j["image_attributes"].begin(), j["image_attributes"].end(), date),
            j["image_attributes"].end())
      << j["image_attributes"];

  // clang-format off
  struct Expected { const char *file, *kind, *cmdline; bool compressed; };
  // In image order: kernel, zorbin and roottask take indexes 0 to 2, the --module files follow
  // from 3. The kernel's --args come after its name in cmdline.
  const Expected expected[] = {
      {"test_kernel", "kernel",   "test_kernel -serial_esc", false},
      {"zorbin",      "zorbin",   "zorbin",                  false},
      {"roottask",    "roottask", "roottask",                false},
      {"data.txt",    "module",   "data.txt",                true},
      {"odd:na'me",   "module",   "odd:na'me",               false},
  };
  // clang-format on
  ASSERT_EQ(j["modules"].size(), std::size(expected));
  for (unsigned i = 0; i < std::size(expected); ++i) {
    const Expected &e = expected[i];
    const json &m = j["modules"][i];
    SCOPED_TRACE(e.file);
    std::vector<uint8_t> file = w.dir.read(e.file);
    EXPECT_EQ(m["index"], i);
    EXPECT_EQ(m["kind"], e.kind);
    EXPECT_EQ(m["name"], e.file);
    EXPECT_EQ(m["cmdline"], e.cmdline);
    EXPECT_EQ(m["size"], file.size());
    EXPECT_EQ(m["address"], c.modules[i].start_address);
    EXPECT_EQ(m["md5"], std::string(c.modules[i].md5.text));
    // The digest of the bytes the kernel sees: the input file, also where
    // the image holds it compressed.
    EXPECT_EQ(m["sha256"], sha256_of(file));
    if (e.compressed) {
      // Here data, size and md5_compressed describe the packed bytes, whereas the size checked
      // above is that of the unpacked file.
      const Image_module &stored = c.modules[i];
      EXPECT_EQ(m["stored"]["compression"], "zstd");
      EXPECT_EQ(m["stored"]["size"], stored.size);
      EXPECT_LT(m["stored"]["size"].get<uint64_t>(), file.size());
      EXPECT_EQ(m["stored"]["md5"], std::string(stored.md5_compressed.text));
      EXPECT_EQ(m["stored"]["sha256"],
                sha256_of(std::vector<uint8_t>(stored.data, stored.data + stored.size)));
    } else {
      EXPECT_TRUE(m["stored"].is_null()) << m;
    }
  }
  // The measurements are pcr's events (sha256), without their logged data.
  Outcome p = run({"pcr", "--json", w.f("image.efi")});
  ASSERT_EQ(p.status, 0) << p.err;
  json events = json::parse(p.out)["events"];
  ASSERT_EQ(j["measurements"].size(), events.size());
  // Two empty lists would pass the size check and leave the loop nothing to compare.
  ASSERT_FALSE(events.empty());
  for (size_t i = 0; i < events.size(); ++i)
    for (const char *key : {"pcr", "type", "description", "digest"})
      EXPECT_EQ(j["measurements"][i][key], events[i][key]) << i << " " << key;
  EXPECT_EQ(j["modules"][2]["attributes"], json::parse(R"([{"key":"nodes","value":"0"}])"));
  EXPECT_EQ(j["modules"][3]["attributes"], json::parse(R"([{"key":"compress","value":"zstd"}])"));
  // The byte 0x7f comes out as the four characters \x7f and a backslash is doubled, which keeps
  // the two apart; the quote is escaped by JSON alone and parses back to itself.
  EXPECT_EQ(j["modules"][4]["attributes"],
            json::parse(R"([{"key":"note","value":"\\x7fattributes 0\" \\\\"}])"));
  // The attribute lists, written as the image is read, are laid out as
  // the rest of the document.
  EXPECT_EQ(l.out, j.dump(2) + "\n");
}

TEST(Json_output, Sha256IsTheStandardDigest) {
  const std::string abc = "abc";
  EXPECT_EQ(sha256_hex(reinterpret_cast<const uint8_t *>(abc.data()), abc.size()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Each problem verify finds, with where it lies.
TEST(Json_output, VerifyGivesEveryProblemWithItsPlace) {
  Json_workspace w;
  std::vector<uint8_t> good = w.dir.read("image.efi");
  Image_contents c = read_image(good);
  // start_address is a load address, which file_offset turns into a position in the file. Module 4
  // is stored uncompressed, so a flipped bit there changes its contents directly.
  const uint64_t odd_data = c.memory.file_offset(c.modules[4].start_address);
  // The machine field follows the four signature bytes of the PE header, low byte first: 0x64 then
  // 0x86 reads as 0x8664.
  const uint64_t machine = c.pe.pe_offset + 4;
  struct Case {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> change;
    const char *place;
    // Index of the module at fault; -1 stands for a problem outside the modules, which the JSON
    // gives as null.
    long module;
    const char *message_start;
  };
  // clang-format off
  const Case cases[] = {
      {"module data", [&](auto &b) { b[odd_data + 7] ^= 1; }, "module 4 'odd:na'me'", 4, "MD5 mismatch"},
      {"PE machine",  [&](auto &b) { b[machine] = 0x64; b[machine + 1] = 0x86; }, "PE", -1, "machine 0x8664"},
  };
  // clang-format on
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<uint8_t> bytes = good;
    k.change(bytes);
    w.dir.write("bad.efi", bytes);
    Outcome v = run({"verify", "--json", w.f("bad.efi")});
    EXPECT_EQ(v.status, 1);
    json j = json::parse(v.out);
    EXPECT_EQ(j["ok"], false);
    // One matching entry is enough, so further problems caused by the same change do no harm.
    bool found = false;
    for (const json &p : j["problems"])
      found |= p["place"] == k.place &&
               p["module"] == (k.module < 0 ? json(nullptr) : json(k.module)) &&
               p["message"].get<std::string>().rfind(k.message_start, 0) == 0;
    EXPECT_TRUE(found) << j.dump(2);
  }
  Outcome ok = run({"verify", "--json", w.f("image.efi")});
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
  json j = json::parse(ok.out);
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["problems"], json::array());
  EXPECT_EQ(j["signature"]["summary"], "none (unsigned)");
  EXPECT_EQ(j["signature"]["checked"], false);
}

// The labels are needed because a module name may itself hold a colon and a space: cutting "module
// 1 'a: b': size 0" at the first colon would split the name.
TEST(Json_output, PlacesOfProblemLines) {
  const std::vector<std::string> labels = {"module 0 'k'", "module 1 'a: b'", "module 10 'x'"};
  // clang-format off
  struct Case { const char *line, *place; long module; const char *message; };
  // The module result is the position in labels, not the number in the text: module 10 'x' is the
  // third label and gives 2. Without a matching label it is -1, and the place is the text before
  // the colon, or "image" with the whole line as message if there is no colon.
  const Case cases[] = {
      {"module 1 'a: b': size 0",                 "module 1 'a: b'", 1,  "size 0"},
      {"module 10 'x' data at 0x2000 overlaps y", "module 10 'x'",   2,  "data at 0x2000 overlaps y"},
      {"info block: link base 0x1, expected 0",   "info block",      -1, "link base 0x1, expected 0"},
      {"PE section '.data': file data at 0x400",  "PE section '.data'", -1, "file data at 0x400"},
      {"no kernel module",                        "image",           -1, "no kernel module"},
  };
  // clang-format on
  for (const Case &k : cases) {
    Problem_place p = problem_place(k.line, labels);
    EXPECT_EQ(p.place, k.place) << k.line;
    EXPECT_EQ(p.module, k.module) << k.line;
    EXPECT_EQ(p.message, k.message) << k.line;
  }
}

}  // namespace

#include "bootimage/cli.h"

#include <stdio.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <optional>

#include "boot_modules/image_format.h"
#include "bootimage/board_sim/boot_command.h"
#include "bootimage/error.h"
#include "bootimage/extract_command.h"
#include "bootimage/file_io.h"
#include "bootimage/image_reader.h"
#include "bootimage/image_writer.h"
#include "bootimage/input_files.h"
#include "bootimage/json_output.h"
#include "bootimage/list_command.h"
#include "bootimage/module_compression.h"
#include "bootimage/module_list.h"
#include "bootimage/option_parser.h"
#include "bootimage/output_file.h"
#include "bootimage/pcr_command.h"
#include "bootimage/progress_line.h"
#include "bootimage/scratch_file.h"
#include "bootimage/signing_commands.h"
#include "bootimage/stream_writer.h"
#include "bootimage/text_escape.h"
#include "bootimage/verify.h"
#include "bootimage/version.h"

namespace bootimage {

namespace {

const char help_template[] = R"(usage: bootimage COMMAND [OPTIONS]

Makes the boot image of the loader: appends the kernel, the root pager, the
root task and further modules with the loader's command line to the plain
loader (bootstrap.efi of the target build), fills its image info block and
adds their PE32+ section so that UEFI firmware loads the modules with it.

Commands:
  build [-t TEMPLATE] -o OUTPUT [OPTIONS] MODULES...
      Writes OUTPUT through a temporary file OUTPUT.tmp-PID that is renamed
      into place when complete: an error or an interrupt leaves nothing
      behind, and a file left by a killed run is removed by the next one.
      Only a regular file is replaced, keeping its mode. Modules come in the
      order given; kernel modules are put first. With --sign-key and
      --sign-cert the temporary file is signed for UEFI Secure Boot before
      it takes the output's name.
  sign IMAGE --key KEY --cert CERT [--chain FILE]... [--passphrase-file FILE]
       [--pkcs11-module LIBRARY] [-o OUTPUT | --detach SIGNATURE]
  sign IMAGE --attach SIGNATURE [-o OUTPUT]
      Signs a boot image for UEFI Secure Boot (Authenticode with SHA-256,
      by osslsigncode), writing OUTPUT or, without -o, IMAGE itself (through
      a temporary file, as build does); an earlier signature is replaced.
      --chain: intermediate certificates, the signer's issuer first.
      --detach: only the signature (DER PKCS#7) to SIGNATURE; --attach: that
      signature into the image, checked to be made for it. The signing time
      is SOURCE_DATE_EPOCH's when set: the same inputs, the same bytes.
  list IMAGE [--json]
      Prints the loader command line, the image attributes, the signature
      (who signed, whether it covers the whole file; list does not check
      it, and says so: signed, not verified; use verify) and every module:
      index, kind, size, address, name, command line, attributes, MD5 and
      SHA-256; for a compressed module also the algorithm, the stored size,
      the ratio and the stored bytes' MD5 and SHA-256; then what the loader
      measures into a TPM, each measurement's PCR and SHA-256 digest (see
      pcr). Warns about any module whose stored data does not match its
      MD5. --json: the same as one JSON object (keys in the manual page).
  extract IMAGE MODULE [-o FILE] [--force] [--raw] [--name]
      Writes one module (by index or name; with --name by name only, for a
      name of digits; a name that several modules share is refused) to
      FILE, by default to the last part of its stored name in the current
      directory, which is never replaced without --force. A compressed
      module is written unpacked, as the kernel sees it, or with --raw as it
      is stored. Warns when the data does not match its MD5s; refuses
      compressed data the loader refuses, and then leaves no file.
  verify IMAGE [--cert CERT] [--board BOARD] [--json]
      Boots the image on the simulated board (see boot; default raspi3b):
      every reason the loader would stop there is a problem. Checks what the
      firmware and the loader check (PE32+ headers, info
      block, module information, attribute blocks, the three programs,
      limits), unpacks every compressed module as the loader does, checks
      every MD5, and the PE checksum and certificate table a
      signature needs; checks a signature against CERT (or, without --cert,
      that the image is unchanged since it was signed); prints each problem
      on its own line and exits with 1 if there is any (so also when CERT
      did not sign the image). --json: the report as one JSON object,
      each problem with its place.
  boot IMAGE [--board BOARD] [--cmdline TEXT] [--json]
  boot --list-boards
      Runs the loader's own start-up code on a simulated board (default
      raspi3b) and prints the console the board would show, then where each
      module, segment, the module information and the kernel info page
      land, the kernel's memory descriptors, the entries, every warning and
      the verdict; --cmdline replaces the image's loader command line,
      --json prints the same as one JSON document. Exit status 0 when the
      kernel would be started, 1 when the loader would stop.
  pcr IMAGE [--bank sha256|sha1|sha384|sha512] [--json]
      Predicts the PCRs the loader measures IMAGE into (9: the modules'
      stored bytes, 12: the command lines), as a TPM holds them when the
      kernel starts: from their reset value (zeros), assuming the firmware
      extends neither. Lists every measurement with its digest; with
      --json as one object (bank, pcrs, events). Default bank: sha256.
  help, --help, -h
      This text.
  --version, -V
      The tool's version.

Every text that comes from an image is printed with control characters,
bytes above 0x7e and backslashes written as \xHH and \\.

Options: --opt=VALUE or --opt VALUE (-o VALUE or -oVALUE), long names
shortened as long as they stay unambiguous, options and words in any order;
"--" ends the options. --help on every command. "-l -" reads the list file
from standard input (names relative to the current directory); "extract
IMAGE MODULE -o -" writes the module to standard output. build writes no
image to standard output (it is written through a temporary file).

Options of build:
  -t, --template FILE   the plain loader image; default: the installed one
                        (PREFIX/share/bootstrap/bootstrap.efi)
  -o, --output FILE     the boot image to write (required)
  -c, --cmdline TEXT    the loader's command line
                        (default "bootstrap -modaddr 0x01100000")
  --kernel FILE         a module of kind kernel (an ELF64 AArch64 executable)
  --zorbin FILE         the root pager (ELF64 AArch64); also --rootpager
  --roottask FILE       the root task (ELF64 AArch64)
  --module FILE         any other module (program, library, data)
  --args TEXT           argument text of the module given just before: its
                        command line becomes "NAME TEXT" (NAME: the file name)
  --attr KEY=VALUE      an attribute of the module given just before; the
                        loader reads "nodes" (e.g. nodes=0-3:5, the nodes the
                        module serves) and "reloc" (any non-empty value lets
                        the loader load the ELF image at another address)
  -l, --list FILE       the modules of a list file, at this place in the order
  --compress ALGO       @COMPRESS@
  --date SECONDS        creation date, seconds since 1970 (recorded in UTC);
                        default SOURCE_DATE_EPOCH if set, else now (local time)
  --user TEXT           creating user; --full-name TEXT the person; --host TEXT
                        the host. Defaults: with SOURCE_DATE_EPOCH set empty,
                        otherwise the current account and host name
  --platform TEXT       platform attribute (default "rpi")
  --qemu-cmd TEXT       emulator command line attribute (default empty)
  --info-url TEXT       web address attribute (default empty)
  --sign-key KEY        sign the image with this RSA private key (PEM)...
  --sign-cert CERT      ...whose X.509 certificate (PEM or DER) this is
  --sign-chain FILE     an intermediate certificate (repeatable), as sign --chain
  --sign-passphrase-file FILE
                        the key's passphrase: the first line of FILE
  --sign-pkcs11-module LIBRARY
                        the token's PKCS#11 library, as sign --pkcs11-module

Signing keys: a key's passphrase comes from --passphrase-file FILE (build:
--sign-passphrase-file) or the environment variable BOOTIMAGE_KEY_PASSPHRASE,
never from the command line, and is not passed on to helper programs. A key
in a PKCS#11 token is its URI (pkcs11:token=NAME;object=LABEL;type=private),
its PIN given like a passphrase. Key, certificate and passphrase files above
1 MiB are refused. osslsigncode and sbverify (Debian's osslsigncode and
sbsigntool) make and check the signatures.

List file: one module per line, "#" words start comments, blank lines skip:
  KIND FILE [KEY=VALUE ...] [-- ARGUMENTS]
  KIND is kernel, zorbin (or rootpager), roottask or module (or other); FILE
  is relative to the list file's directory; everything after "--" is the
  module's argument text. No NUL bytes, no attribute key twice; errors
  begin with FILE:LINE:.

Limits: 1 to 127 modules (the loader's module information block has 128
entries, one kept for the device tree), each 1 byte to 4 GiB - 1, at least
one kernel, file names without white space (the loader takes the first word
of a command line as the module's name); attribute keys and values at most
255 bytes. "nodes" values are read as the loader reads them (leading zeros
are fine); a range that serves no node (such as 5-2) is warned about.

Example:
  cat > modules.list <<'LIST'
  # kind    file          attributes   arguments
  kernel    test_kernel                -- -serial_esc
  zorbin    zorbin
  roottask  roottask      nodes=0      -- config.txt
  module    config.txt
  LIST
  bootimage build -t build/target/bootstrap.efi -o bootstrap-image.efi \
      -c "bootstrap -modaddr 0x01100000" -l modules.list \
      --module hello --args "--greeting hi" --attr nodes=0
  bootimage list bootstrap-image.efi
  bootimage verify bootstrap-image.efi
  bootimage sign bootstrap-image.efi --key db.key --cert db.crt -o signed.efi
  bootimage verify signed.efi --cert db.crt
  bootimage extract bootstrap-image.efi config.txt -o config.txt.out
)";

// An option's text, filled word by word into lines of at most 77 columns
// that stand indented below the option's name.
std::string option_paragraph(const std::string &text) {
  const size_t indent = 24, width = 77;
  std::string out, line;
  size_t from = 0;
  while (from < text.size()) {
    size_t to = std::min(text.find(' ', from), text.size());
    std::string word = text.substr(from, to - from);
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    from = to + 1;
  }
  return out + line;
}

// The options each command takes (getopt_long reads them; --help is every
// command's).
// clang-format off
const std::vector<Option_spec> build_options = {
    {"template", 't', true},       {"output", 'o', true},          {"cmdline", 'c', true},
    {"list", 'l', true},           {"kernel", 0, true},            {"zorbin", 0, true},
    {"rootpager", 0, true},        {"roottask", 0, true},          {"module", 0, true},
    {"args", 0, true},             {"attr", 0, true},              {"compress", 0, true},
    {"date", 0, true},             {"user", 0, true},              {"full-name", 0, true},
    {"host", 0, true},             {"platform", 0, true},          {"qemu-cmd", 0, true},
    {"info-url", 0, true},         {"sign-key", 0, true},          {"sign-cert", 0, true},
    {"sign-chain", 0, true},       {"sign-passphrase-file", 0, true},
    {"sign-pkcs11-module", 0, true}};
const std::vector<Option_spec> list_options = {{"json", 0, false}};
const std::vector<Option_spec> verify_options = {
    {"cert", 0, true}, {"board", 0, true}, {"json", 0, false}};
const std::vector<Option_spec> extract_options = {
    {"output", 'o', true}, {"force", 'f', false}, {"raw", 0, false}, {"name", 0, false}};
const std::vector<Option_spec> sign_options = {
    {"key", 0, true},           {"cert", 0, true},   {"chain", 0, true},
    {"passphrase-file", 0, true}, {"pkcs11-module", 0, true}, {"output", 'o', true},
    {"detach", 0, true},        {"attach", 0, true}};
const std::map<std::string, const std::vector<Option_spec> *> command_options = {
    {"build", &build_options},     {"list", &list_options},   {"verify", &verify_options},
    {"extract", &extract_options}, {"sign", &sign_options},   {"pcr", &pcr_options},
    {"boot", &board_sim::boot_options}};
// clang-format on

// Walks the options (each by its long name, "--output") in the order given,
// then the words.
class Arguments {
public:
  explicit Arguments(const Command_line &line) {
    for (const Given_option &o : line.options)
      items.push_back({true, o.name, o.value});
    for (const std::string &w : line.words)
      items.push_back({false, w, ""});
  }
  bool done() const { return i >= items.size(); }
  bool is_option() const { return items[i].option; }
  const std::string &peek() const { return items[i].text; }
  std::string option() const { return items[i].option ? items[i].text : ""; }
  std::string value() { return items[i++].value; }
  std::string word() { return items[i++].text; }

private:
  struct Item {
    bool option;
    std::string text, value;
  };
  std::vector<Item> items;
  size_t i = 0;
};

// What the build command line gives.
struct Build_options {
  std::string template_path, output;
  Build_request request;
  Signing_options signing;
  std::vector<std::string> list_files;
  Module_input *last = nullptr;  // while parsing: the module --args and --attr apply to
  bool args_given = false;
  std::istream *standard_input = nullptr;  // what "-l -" reads
};

// The module options: --kernel and the other kinds, --list, --args, --attr.
bool take_module_option(const std::string &opt, Arguments &a, Build_options &b) {
  static const std::map<std::string, Module_kind> module_options = {
      {"--kernel", Module_kind::Kernel},
      {"--zorbin", Module_kind::Zorbin},
      {"--rootpager", Module_kind::Zorbin},
      {"--roottask", Module_kind::Roottask},
      {"--module", Module_kind::Other}};
  if (opt == "-l" || opt == "--list") {
    std::string path = a.value();
    std::vector<Module_input> listed;
    if (path == "-") {
      // Relative names are relative to the current directory.
      if (!b.standard_input)
        throw Usage_error("build: -l -: no standard input to read the list from");
      std::string text((std::istreambuf_iterator<char>(*b.standard_input)), {});
      listed = parse_module_list(text, "./(standard input)");
    } else {
      b.list_files.push_back(path);
      listed = read_module_list(path);
    }
    for (Module_input &m : listed)
      b.request.modules.push_back(std::move(m));
    b.last = nullptr;
  } else if (module_options.count(opt)) {
    Module_kind kind = module_options.at(opt);
    b.request.modules.push_back(module_from_file(kind, a.value(), "", {}));
    b.last = &b.request.modules.back();
    b.args_given = false;
  } else if (opt == "--args") {
    std::string text = a.value();
    if (!b.last)
      throw Usage_error("--args must follow --kernel, --zorbin, --roottask or --module");
    if (b.args_given)
      throw Usage_error("--args given twice for '" + escaped(b.last->name) + "'");
    b.last->cmdline = text.empty() ? b.last->name : b.last->name + " " + text;
    b.args_given = true;
  } else if (opt == "--attr") {
    std::string text = a.value();
    if (!b.last)
      throw Usage_error("--attr must follow --kernel, --zorbin, --roottask or --module");
    b.last->attributes.push_back(parse_attribute(text, "--attr"));
  } else {
    return false;
  }
  return true;
}

// The options of the image as a whole: files, command line, compression,
// attributes, signing.
bool take_image_option(const std::string &opt, Arguments &a, Build_options &b) {
  Image_attributes &attrs = b.request.image_attributes;
  // clang-format off
  const std::map<std::string, std::string *> text_options = {
      {"-t", &b.template_path},        {"--template", &b.template_path},
      {"-o", &b.output},               {"--output", &b.output},
      {"-c", &b.request.loader_cmdline}, {"--cmdline", &b.request.loader_cmdline},
      {"--compress", &b.request.compress},
      {"--user", &attrs.user},         {"--full-name", &attrs.name}, {"--host", &attrs.host},
      {"--platform", &attrs.platform}, {"--qemu-cmd", &attrs.qemu_cmd},
      {"--info-url", &attrs.info_url},
      {"--sign-key", &b.signing.key_path}, {"--sign-cert", &b.signing.cert_path},
      {"--sign-passphrase-file", &b.signing.passphrase_file},
      {"--sign-pkcs11-module", &b.signing.pkcs11_module}};
  // clang-format on
  if (opt == "--sign-chain")
    b.signing.chain.push_back(a.value());
  else if (opt == "--date")
    attrs.date = format_date(parse_seconds(a.value().c_str(), "--date"), true);
  else if (text_options.count(opt))
    *text_options.at(opt) = a.value();
  else
    return false;
  return true;
}

// The signing time: SOURCE_DATE_EPOCH's, so that a signed image made twice
// from the same inputs is the same; otherwise the time of signing.
long long signing_time(const Cli_environment &env) {
  if (!env.source_date_epoch || !*env.source_date_epoch)
    return -1;
  return parse_seconds(env.source_date_epoch, "SOURCE_DATE_EPOCH");
}

Build_options parse_build(Arguments &a, const Cli_environment &env) {
  Build_options b;
  Identity_sources sources;
  sources.source_date_epoch = env.source_date_epoch;
  b.request.image_attributes = default_image_attributes(sources);
  b.standard_input = env.standard_input;
  while (!a.done()) {
    if (!a.is_option())
      throw Usage_error("build: unexpected word '" + escaped(a.peek()) +
                        "': modules are given with --kernel, --zorbin, --roottask, --module "
                        "or -l LIST");
    std::string opt = a.option();
    if (!take_module_option(opt, a, b) && !take_image_option(opt, a, b))
      throw Usage_error("build: unknown option '" + escaped(a.peek()) + "'");
  }
  b.last = nullptr;
  if (b.template_path.empty()) {
    struct stat st;
    if (env.installed_loader.empty() || stat(env.installed_loader.c_str(), &st) != 0)
      throw Usage_error("build: no template given (-t bootstrap.efi), and no installed loader" +
                        (env.installed_loader.empty()
                             ? std::string()
                             : " at '" + escaped(env.installed_loader) + "'"));
    b.template_path = env.installed_loader;
  }
  if (b.output.empty())
    throw Usage_error("build: no output given (-o FILE)");
  if (b.output == "-")
    throw Usage_error(
        "build: cannot write the image to standard output (-o -): it is written "
        "through a temporary file that is renamed into place; give a file name");
  if (b.signing.requested() && (b.signing.key_path.empty() || b.signing.cert_path.empty()))
    throw Usage_error("build: signing needs both --sign-key and --sign-cert");
  b.signing.signing_time = signing_time(env);
  return b;
}

// The request as the image holds it, its warnings told.
Build_request prepared_request(Build_request request, std::ostream &err) {
  std::vector<std::string> warnings;
  Build_request ordered = checked_request(std::move(request), &warnings);
  compress_modules(ordered, &warnings);
  for (const std::string &w : warnings)
    err << "bootimage: warning: " << w << "\n";
  return ordered;
}

// Streams the image into the output's temporary file, signs it when asked
// and gives it the output's name; returns the bytes written.
uint64_t write_output(Image_plan &plan, const Build_request &ordered, const std::string &output,
                      std::optional<Signing_key> &key, std::ostream &err,
                      const Cli_environment &env) {
  Output_file file(output, Output_file::Existing::replace, err);
  // Progress is shown only on a terminal and only for images above progress_threshold, which keeps
  // redirected error output free of it.
  Progress_line line(err, escaped(output),
                     env.stderr_is_terminal && plan.file_size > progress_threshold);
  stream_image(plan, ordered, file,
               [&](uint64_t done, uint64_t total) { line.update(done, total); });
  // The planned size holds for an unsigned image. Signing changes the file's length, so the
  // callback below measures it again.
  uint64_t written = plan.file_size;
  // Left empty when there is no key; commit then gets a finisher that holds no function.
  Output_file::Finisher sign;
  if (key)
    sign = [&](const std::string &temp) {
      key->sign_file(temp, escaped(output));
      written = file_size(temp);
    };
  // The callback refers to key and written by reference, which is sound because commit runs it
  // before this function returns. It signs the temporary file, so a signing error leaves the
  // output's name untouched; written is final only after this call.
  file.commit(sign);
  return written;
}

int build(Arguments &a, std::ostream &out, std::ostream &err, const Cli_environment &env) {
  Build_options b = parse_build(a, env);
  refuse_output_among_inputs(b.output,
                             build_inputs(b.template_path, b.request, b.list_files, b.signing));
  std::optional<Signing_key> key;  // checked before the work
  if (b.signing.requested())
    key.emplace(b.signing, env.key_passphrase);
  std::vector<uint8_t> tmpl = read_file(b.template_path);
  b.request.scratch_dir = containing_directory(b.output);
  Build_request ordered = prepared_request(std::move(b.request), err);
  Image_plan plan = plan_image(tmpl, ordered);
  uint64_t written = write_output(plan, ordered, b.output, key, err, env);
  out << "wrote " << escaped(b.output) << ": " << ordered.modules.size()
      << (ordered.modules.size() == 1 ? " module, " : " modules, ") << written
      << " bytes (module area at 0x" << std::hex << plan.layout.module_area_address << std::dec
      << ")";
  if (key)
    out << ", signed by " << key->subject();
  out << "\n";
  return 0;
}

int verify_command(const std::string &path, const std::string &cert, const std::string &board,
                   bool json, std::ostream &out) {
  Mapped_file f(path);
  Verify_report r;
  std::optional<Image_contents> image;
  try {
    image = read_image(f.data(), f.size());
    image->file_mapping = true;
    r = verify(*image);
  } catch (const Error &e) {
    image.reset();
    r.problems.push_back(e.what());
  }
  add_boot_findings(board_sim::board_named(board), f.data(), f.size(), r);
  if (json) {
    Signature_report s = check_image_signature(path, f.data(), f.size(), cert);
    if (s.checked && !s.ok)
      r.problems.push_back("signature: " + s.message);
    f.check_intact();
    return print_verify_json(path, image ? &*image : nullptr, r, s, out);
  }
  for (std::string &p : report_signature(path, f.data(), f.size(), cert, out))
    r.problems.push_back(std::move(p));
  f.check_intact();
  const std::string name = escaped(path);
  for (const std::string &p : r.problems)
    out << name << ": " << p << "\n";
  for (const std::string &w : r.warnings)
    out << name << ": warning: " << w << "\n";
  if (!r.problems.empty())
    throw Error(name + ": " + std::to_string(r.problems.size()) + " problem" +
                (r.problems.size() == 1 ? "" : "s") + " found");
  out << name << ": ok\n";
  return 0;
}

// The options and words of the commands but build.
struct Command_options {
  std::vector<std::string> positional;
  std::string output, cert, board = board_sim::default_board;
  Sign_targets sign;
  bool force = false, raw = false, json = false, by_name = false;
  Signing_options signing;
};

Command_options parse_command(const std::string &command, Arguments &a) {
  Command_options o;
  const std::map<std::string, std::string *> text_options = {
      {"--output", &o.output},
      {"--board", &o.board},
      {"--key", &o.signing.key_path},
      {"--cert", command == "verify" ? &o.cert : &o.signing.cert_path},
      {"--passphrase-file", &o.signing.passphrase_file},
      {"--pkcs11-module", &o.signing.pkcs11_module},
      {"--detach", &o.sign.detach},
      {"--attach", &o.sign.attach}};
  const std::map<std::string, bool *> flags = {
      {"--force", &o.force}, {"--raw", &o.raw}, {"--json", &o.json}, {"--name", &o.by_name}};
  while (!a.done()) {
    std::string opt = a.option();
    if (!a.is_option()) {
      o.positional.push_back(a.word());
    } else if (opt == "--chain") {
      o.signing.chain.push_back(a.value());
    } else if (text_options.count(opt)) {
      *text_options.at(opt) = a.value();
    } else if (flags.count(opt)) {
      a.word();
      *flags.at(opt) = true;
    } else {
      throw Usage_error(command + ": unknown option '" + escaped(opt) + "'");
    }
  }
  return o;
}

int run_command(const std::string &command, const Command_options &o, std::ostream &out,
                std::ostream &err, const Cli_environment &env) {
  const std::vector<std::string> &positional = o.positional;
  if (command == "list" || command == "verify") {
    if (positional.size() != 1)
      throw Usage_error(command + ": give exactly one IMAGE");
    if (command == "verify")
      return verify_command(positional[0], o.cert, o.board, o.json, out);
    Mapped_file f(positional[0]);
    return f.reading([&] {
      Image_contents image = read_image(f.data(), f.size());
      image.file_mapping = true;
      return o.json ? list_image_json(positional[0], image, out) : list_image(image, out, err);
    });
  }
  if (command == "sign") {
    if (positional.size() != 1)
      throw Usage_error("sign: give exactly one IMAGE");
    Sign_targets targets = o.sign;
    targets.output = o.output;
    if (!targets.attach.empty() && (o.signing.requested() || !targets.detach.empty()))
      throw Usage_error(
          "sign: --attach takes the signature from its file; give no key, "
          "certificate or --detach with it");
    if (targets.attach.empty() && (o.signing.key_path.empty() || o.signing.cert_path.empty()))
      throw Usage_error("sign: needs both the key and its certificate (--key KEY --cert CERT)");
    if (!targets.detach.empty() && !targets.output.empty())
      throw Usage_error("sign: --detach writes only the signature; give no -o with it");
    Signing_options signing = o.signing;
    signing.signing_time = signing_time(env);
    sign_image_file(positional[0], targets, signing, env.key_passphrase, out, err);
    return 0;
  }
  if (command == "extract") {
    if (positional.size() != 2)
      throw Usage_error("extract: give IMAGE and MODULE");
    return extract_command({positional[0], positional[1], o.output, o.force, o.raw, o.by_name}, out,
                           err);
  }
  throw Usage_error("unknown command '" + escaped(command) + "'");
}

}  // namespace

std::string help_text() {
  std::string text = help_template;
  const std::string mark = "@COMPRESS@";
  text.replace(text.find(mark), mark.size(),
               option_paragraph("store every module compressed that has no \"compress\" "
                                "attribute of its own: " +
                                compression_help() +
                                ". Per module: the attribute compress=ALGO (--attr or the list "
                                "file). A module that would not get smaller is stored as it is"));
  return text;
}

namespace {

int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err,
        const Cli_environment &env) {
  if (args.empty())
    throw Usage_error("no command given");
  const std::string &command = args[0];
  if (command == "help" || command == "--help" || command == "-h") {
    out << help_text();
    return 0;
  }
  if (command == "--version" || command == "-V") {
    out << tool_version_line() << "\n";
    return 0;
  }
  if (!command_options.count(command))
    throw Usage_error(command.rfind("-", 0) == 0 ? "unknown option '" + escaped(command) + "'"
                                                 : "unknown command '" + escaped(command) + "'");
  Command_line line =
      parse_command_line(command, std::vector<std::string>(args.begin() + 1, args.end()),
                         *command_options.at(command));
  if (line.help) {
    out << help_text();
    return 0;
  }
  Arguments a(line);
  if (command == "boot")
    return board_sim::boot_command(std::vector<std::string>(args.begin() + 1, args.end()), out);
  if (command == "build")
    return build(a, out, err, env);
  if (command == "pcr")
    return pcr_command(std::vector<std::string>(args.begin() + 1, args.end()), out);
  return run_command(command, parse_command(command, a), out, err, env);
}

}  // namespace

int run_cli(const std::vector<std::string> &args, std::ostream &out, std::ostream &err,
            const Cli_environment &env) {
  try {
    // Usage_error must be caught before its base Error, or a mistake in the command line would end
    // with 1 instead of 2. The last handler covers exceptions of the standard library, such as a
    // failed allocation.
    return run(args, out, err, env);
  } catch (const Usage_error &e) {
    err << "bootimage: " << e.what() << "\n(bootimage --help explains the commands)\n";
    return 2;
  } catch (const Error &e) {
    err << "bootimage: " << e.what() << "\n";
    return 1;
  } catch (const std::exception &e) {
    err << "bootimage: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace bootimage

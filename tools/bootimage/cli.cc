#include "bootimage/cli.h"

#include <stdio.h>

#include <functional>
#include <map>
#include <optional>

#include "boot_image_format.h"
#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/image_reader.h"
#include "bootimage/image_writer.h"
#include "bootimage/module_list.h"
#include "bootimage/signing_commands.h"
#include "bootimage/verify.h"

namespace bootimage {

const char help_text[] = R"(usage: bootimage COMMAND [OPTIONS]

Makes the boot image of the loader: appends the kernel, the root pager, the
root task and further modules with the loader's command line to the plain
loader (bootstrap.efi of the target build), fills its image info block and
grows its PE32+ headers so that UEFI firmware loads the modules with it.

Commands:
  build -t TEMPLATE -o OUTPUT [OPTIONS] MODULES...
      Writes OUTPUT (through a temporary file; nothing is left behind on an
      error). Modules come in the order given; kernel modules are put first.
      With --sign-key and --sign-cert the image is signed for UEFI Secure
      Boot before it takes the output's name.
  sign IMAGE --key KEY --cert CERT [--passphrase-file FILE] [-o OUTPUT]
      Signs a boot image for UEFI Secure Boot (Authenticode, by sbsign),
      writing OUTPUT or, without -o, IMAGE itself (through a temporary file);
      an earlier signature is replaced.
  list IMAGE
      Prints the loader command line, the image attributes, the signature
      (who signed, whether it covers the whole file) and every module:
      index, kind, size, address, name, command line, attributes, MD5.
  extract IMAGE MODULE [-o FILE]
      Writes one module (by index or name) to FILE, by default its name.
  verify IMAGE [--cert CERT]
      Recomputes every MD5, checks the layout the loader relies on and the
      PE checksum and certificate table a signature needs; checks a
      signature against CERT (or, without --cert, that the image is
      unchanged since it was signed); prints each problem and exits with 1
      if there is any (so also when CERT did not sign the image).
  help, --help, -h
      This text.

Options of build:
  -t, --template FILE   the plain loader image (required)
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
  --sign-passphrase-file FILE
                        the key's passphrase: the first line of FILE

Signing keys: a key's passphrase comes from --passphrase-file FILE (build:
--sign-passphrase-file) or the environment variable BOOTIMAGE_KEY_PASSPHRASE,
never from the command line. sbsign and sbverify (Debian's sbsigntool) make
and check the signatures.

List file: one module per line, "#" words start comments, blank lines skip:
  KIND FILE [KEY=VALUE ...] [-- ARGUMENTS]
  KIND is kernel, zorbin (or rootpager), roottask or module (or other); FILE
  is relative to the list file's directory; everything after "--" is the
  module's argument text.

Limits: 1 to 127 modules (the loader's module information block has 128
entries, one kept for the device tree), each 1 byte to 4 GiB - 1, at least
one kernel; attribute keys and values at most 255 bytes.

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

namespace {

struct Usage_error : Error {
  using Error::Error;
};

// Walks "--opt VALUE", "--opt=VALUE" and positional words.
class Arguments {
public:
  explicit Arguments(const std::vector<std::string> &args) : args(args) {}
  bool done() const { return i >= args.size(); }
  const std::string &peek() const { return args[i]; }
  // The option name of the current word ("--opt" of "--opt=VALUE").
  std::string option() const {
    const std::string &a = args[i];
    size_t eq = a.find('=');
    return a.rfind("--", 0) == 0 && eq != std::string::npos ? a.substr(0, eq) : a;
  }
  std::string value() {
    const std::string &a = args[i++];
    size_t eq = a.find('=');
    if (a.rfind("--", 0) == 0 && eq != std::string::npos)
      return a.substr(eq + 1);
    if (i >= args.size())
      throw Usage_error("option " + a + " needs a value");
    return args[i++];
  }
  std::string word() { return args[i++]; }

private:
  const std::vector<std::string> &args;
  size_t i = 0;
};

int build(Arguments &a, std::ostream &out, const Cli_environment &env) {
  std::string template_path, output;
  Build_request request;
  Identity_sources sources;
  sources.source_date_epoch = env.source_date_epoch;
  request.image_attributes = default_image_attributes(sources);
  Image_attributes &attrs = request.image_attributes;
  Module_input *last = nullptr;  // the module --args and --attr apply to
  bool args_given = false;
  Signing_options signing;

  const std::map<std::string, Module_kind> module_options = {
      {"--kernel", Module_kind::Kernel},     {"--zorbin", Module_kind::Zorbin},
      {"--rootpager", Module_kind::Zorbin},  {"--roottask", Module_kind::Roottask},
      {"--module", Module_kind::Other}};
  const std::map<std::string, std::string *> text_options = {
      {"--user", &attrs.user},         {"--full-name", &attrs.name}, {"--host", &attrs.host},
      {"--platform", &attrs.platform}, {"--qemu-cmd", &attrs.qemu_cmd},
      {"--info-url", &attrs.info_url}};
  const std::map<std::string, std::string *> signing_options = {
      {"--sign-key", &signing.key_path}, {"--sign-cert", &signing.cert_path},
      {"--sign-passphrase-file", &signing.passphrase_file}};

  while (!a.done()) {
    std::string opt = a.option();
    if (opt == "-t" || opt == "--template") {
      template_path = a.value();
    } else if (opt == "-o" || opt == "--output") {
      output = a.value();
    } else if (opt == "-c" || opt == "--cmdline") {
      request.loader_cmdline = a.value();
    } else if (opt == "-l" || opt == "--list") {
      for (Module_input &m : read_module_list(a.value()))
        request.modules.push_back(std::move(m));
      last = nullptr;
    } else if (module_options.count(opt)) {
      Module_kind kind = module_options.at(opt);
      request.modules.push_back(module_from_file(kind, a.value(), "", {}));
      last = &request.modules.back();
      args_given = false;
    } else if (opt == "--args") {
      std::string text = a.value();
      if (!last)
        throw Usage_error("--args must follow --kernel, --zorbin, --roottask or --module");
      if (args_given)
        throw Usage_error("--args given twice for '" + last->name + "'");
      last->cmdline = text.empty() ? last->name : last->name + " " + text;
      args_given = true;
    } else if (opt == "--attr") {
      std::string text = a.value();
      if (!last)
        throw Usage_error("--attr must follow --kernel, --zorbin, --roottask or --module");
      last->attributes.push_back(parse_attribute(text, "--attr"));
    } else if (opt == "--date") {
      attrs.date = format_date(parse_seconds(a.value().c_str(), "--date"), true);
    } else if (text_options.count(opt)) {
      *text_options.at(opt) = a.value();
    } else if (signing_options.count(opt)) {
      *signing_options.at(opt) = a.value();
    } else {
      throw Usage_error("build: unknown option '" + a.peek() + "'");
    }
  }
  if (template_path.empty())
    throw Usage_error("build: no template given (-t bootstrap.efi)");
  if (output.empty())
    throw Usage_error("build: no output given (-o FILE)");
  if (signing.requested() && (signing.key_path.empty() || signing.cert_path.empty()))
    throw Usage_error("build: signing needs both --sign-key and --sign-cert");

  std::optional<Signing_key> key;  // checked before the work
  if (signing.requested())
    key.emplace(signing, env.key_passphrase);
  std::vector<uint8_t> tmpl = read_file(template_path);
  Built_image image = build_image(&tmpl, request);
  std::function<void(const std::string &)> sign;
  if (key)
    sign = [&](const std::string &temp) { key->sign_file(temp, output); };
  write_file_atomic(output, image.bytes.data(), image.bytes.size(), sign);
  out << "wrote " << output << ": " << request.modules.size() << " modules, "
      << file_size(output) << " bytes (module area at 0x" << std::hex
      << image.module_area_address << std::dec << ")";
  if (key)
    out << ", signed by " << key->subject();
  out << "\n";
  return 0;
}

std::string printable(const std::string &s) {
  std::string r;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f) {
      r.push_back(static_cast<char>(c));
    } else {
      char b[8];
      snprintf(b, sizeof b, "\\x%02x", c);
      r += b;
    }
  }
  return r;
}

void list(const Image_contents &c, const std::vector<uint8_t> &bytes, std::ostream &out) {
  char line[256];
  out << "loader command line: " << printable(c.loader_cmdline) << "\n";
  out << "signature: " << signature_summary(bytes) << "\n";
  snprintf(line, sizeof line,
           "loader end 0x%llx, module area 0x%llx, module header 0x%llx, info block 0x%llx\n",
           (unsigned long long)c.loader_end, (unsigned long long)c.module_area,
           (unsigned long long)c.module_header_addr, (unsigned long long)c.info_address);
  out << line;
  out << "image attributes:\n";
  for (const Attribute &a : c.image_attributes)
    out << "  " << printable(a.key) << " = " << printable(a.value) << "\n";
  out << c.modules.size() << " modules:\n";
  for (const Image_module &m : c.modules) {
    snprintf(line, sizeof line, "%3u  %-8s %10u bytes at 0x%llx  md5 %s\n", m.index,
             kind_name(m.kind), m.size, (unsigned long long)m.start_address,
             printable(m.md5).c_str());
    out << line;
    out << "     name:    " << printable(m.name) << "\n";
    out << "     cmdline: " << printable(m.cmdline) << "\n";
    if (m.has_attributes) {
      out << "     attributes:";
      for (const Attribute &a : m.attributes)
        out << " " << printable(a.key) << "=" << printable(a.value);
      out << "\n";
    }
  }
}

int run(const std::vector<std::string> &args, std::ostream &out, const Cli_environment &env) {
  if (args.empty())
    throw Usage_error("no command given");
  const std::string &command = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const std::string &r : rest)
    if (r == "--help" || r == "-h") {
      out << help_text;
      return 0;
    }
  if (command == "help" || command == "--help" || command == "-h") {
    out << help_text;
    return 0;
  }
  Arguments a(rest);
  if (command == "build")
    return build(a, out, env);

  std::vector<std::string> positional;
  std::string output, cert;
  Signing_options signing;
  const std::map<std::string, std::string *> sign_options = {
      {"--key", &signing.key_path}, {"--cert", &signing.cert_path},
      {"--passphrase-file", &signing.passphrase_file}};
  while (!a.done()) {
    std::string opt = a.option();
    if ((command == "extract" || command == "sign") && (opt == "-o" || opt == "--output"))
      output = a.value();
    else if (command == "sign" && sign_options.count(opt))
      *sign_options.at(opt) = a.value();
    else if (command == "verify" && opt == "--cert")
      cert = a.value();
    else if (opt.size() > 1 && opt[0] == '-')
      throw Usage_error(command + ": unknown option '" + a.peek() + "'");
    else
      positional.push_back(a.word());
  }
  if (command == "list" || command == "verify") {
    if (positional.size() != 1)
      throw Usage_error(command + ": give exactly one IMAGE");
    std::vector<uint8_t> bytes = read_file(positional[0]);
    if (command == "list") {
      list(read_image(bytes), bytes, out);
      return 0;
    }
    std::vector<std::string> problems = verify_image(bytes);
    for (std::string &p : report_signature(positional[0], bytes, cert, out))
      problems.push_back(std::move(p));
    for (const std::string &p : problems)
      out << positional[0] << ": " << p << "\n";
    if (!problems.empty())
      throw Error(positional[0] + ": " + std::to_string(problems.size()) + " problem(s) found");
    out << positional[0] << ": ok\n";
    return 0;
  }
  if (command == "sign") {
    if (positional.size() != 1)
      throw Usage_error("sign: give exactly one IMAGE");
    if (signing.key_path.empty() || signing.cert_path.empty())
      throw Usage_error("sign: needs both the key and its certificate (--key KEY --cert CERT)");
    sign_image_file(positional[0], output, signing, env.key_passphrase, out);
    return 0;
  }
  if (command == "extract") {
    if (positional.size() != 2)
      throw Usage_error("extract: give IMAGE and MODULE");
    std::vector<uint8_t> bytes = read_file(positional[0]);
    Image_contents c = read_image(bytes);
    const Image_module &m = find_module(c, positional[1]);
    if (output.empty()) {
      // The stored name is taken as a plain file name in the current
      // directory only.
      if (m.name.empty() || m.name == "." || m.name == ".." ||
          m.name.find('/') != std::string::npos)
        throw Error("extract: module " + std::to_string(m.index) +
                    " has no usable file name; give -o FILE");
      output = m.name;
    }
    write_file_atomic(output, m.data, m.size);
    out << "wrote " << output << ": module " << m.index << ", " << m.size << " bytes\n";
    return 0;
  }
  throw Usage_error("unknown command '" + command + "'");
}

}  // namespace

int run_cli(const std::vector<std::string> &args, std::ostream &out, std::ostream &err,
            const Cli_environment &env) {
  try {
    return run(args, out, env);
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

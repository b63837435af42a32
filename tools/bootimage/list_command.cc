/*
 * Prints an image that has already been read as a text listing, and words the MD5 warnings and the
 * default file name for an extracted module. list_image takes the module digests once, up front,
 * and uses them twice: the SHA-256 values in the module lines, the MD5 of the stored bytes in the
 * warnings after the listing. The listing goes to out and doubts about the image go to err, but
 * only the reader's own problems change the return value.
 */
#include "bootimage/list_command.h"

#include <stdio.h>

#include "bootimage/error.h"
#include "bootimage/image_writer.h"
#include "bootimage/md5.h"
#include "bootimage/module_compression.h"
#include "bootimage/module_digests.h"
#include "bootimage/pcr_command.h"
#include "bootimage/signing_commands.h"
#include "bootimage/text_escape.h"
#include "decompress.h"

namespace bootimage {

namespace {

// Texts and attribute lists of crafted images can be as long as the image:
// the listing shows the start of each.
constexpr size_t text_limit = 4096;
constexpr uint64_t attribute_limit = 64;

std::string text(const Image_text &t) {
  return t.readable ? escaped(t.text, text_limit) : std::string("(unreadable)");
}

// The separator also picks the style: one that starts with a newline puts each attribute on its
// own line as "key = value", any other gives "key=value" on the current line.
void print_attributes(const Attribute_block &block, const char *separator, std::ostream &out) {
  uint64_t shown = 0;
  for (const Attribute_view &a : attribute_records(block)) {
    // The count goes up after the comparison, so 64 records are printed and the 65th ends the
    // loop.
    if (shown++ == attribute_limit)
      break;
    out << separator << escaped(a.key, text_limit) << (separator[0] == '\n' ? " = " : "=")
        << escaped(a.value, text_limit);
  }
  // Testing first keeps the unsigned subtraction from wrapping; a block of 70 records ends with
  // "... (6 more attributes)".
  if (block.records > attribute_limit)
    out << separator << "... (" << block.records - attribute_limit << " more attributes)";
}

}  // namespace

namespace {

// Gives "" only when the recorded text is readable and equals md5 exactly, letter case included;
// an unreadable record counts as a mismatch. The recorded text comes from the image and may have
// any length, hence the limit of 64, twice the length of an MD5 in hex.
std::string mismatch(const Image_module &m, const Image_text &recorded, const char *what,
                     const std::string &md5) {
  if (recorded.readable && recorded.text == md5)
    return "";
  return module_label(m) + ": " + what + " mismatch: recorded " +
         (recorded.readable ? escaped(recorded.text, 64) : std::string("(unreadable)")) +
         ", data has " + md5;
}

}  // namespace

std::string md5_warning(const Image_module &m, const std::string &md5) {
  // Without stored bytes there is nothing to compare, so even a wrong recorded MD5 gives no
  // warning.
  if (!m.data || !m.size)
    return "";
  // For a compressed module m.md5 describes the unpacked data, which the stored bytes cannot
  // match; they have their own record.
  if (m.compressed)
    return mismatch(m, m.md5_compressed, "compressed-data MD5", md5);
  return mismatch(m, m.md5, "MD5", md5);
}

// The empty string for missing data is not compared with anything: the other overload returns
// first when data is null.
std::string md5_warning(const Image_module &m) {
  return md5_warning(m, m.data ? md5_hex(m.data, m.size) : std::string());
}

// Has no test for missing data as md5_warning has, so the caller must really have unpacked the
// module and taken md5 from the result.
std::string unpacked_md5_warning(const Image_module &m, const std::string &md5) {
  return mismatch(m, m.md5, "MD5 of the unpacked data", md5);
}

int list_image(const Image_contents &c, std::ostream &out, std::ostream &err) {
  // Only numbers and the tool's own short names are formatted here; texts from the image go
  // straight to the stream, since snprintf would cut them at 255 characters.
  char line[256];
  out << "loader command line: " << text(c.loader_cmdline) << "\n";
  out << "signature: " << signature_summary(c.file, c.file_size, c.pe) << "\n";
  snprintf(line, sizeof line,
           "loader end 0x%llx, module area 0x%llx, module header 0x%llx, info block 0x%llx\n",
           (unsigned long long)c.loader_end, (unsigned long long)c.module_area,
           (unsigned long long)c.module_header_addr, (unsigned long long)c.info_address);
  out << line;
  out << "image attributes:";
  print_attributes(c.image_attributes, "\n  ", out);
  out << "\n" << c.modules.size() << " modules:\n";
  // Both digests of every module, a compressed one unpacked in pieces.
  std::vector<Module_digest> digests = digest_modules(c, {false, c.file_mapping, true});
  for (const Image_module &m : c.modules) {
    // Digests are looked up by the module's own index, so that index must match its place in the
    // digest list.
    const Module_digest &d = digests[m.index];
    // The size the kernel sees; a compressed module's stored form below.
    snprintf(line, sizeof line, "%3u  %-8s %10u bytes at 0x%llx  md5 ", m.index, kind_name(m.kind),
             m.compressed ? m.size_uncompressed : m.size, (unsigned long long)m.start_address);
    out << line << (m.md5.readable ? escaped(m.md5.text, 64) : "(unreadable)") << "\n";
    out << "     sha256:  " << (d.sha256.empty() ? "(no data)" : d.sha256) << "\n";
    if (m.compressed) {
      snprintf(line, sizeof line, "     stored:  %s, %u bytes, %s of %u, md5 ",
               compression_name(m.compression), m.size,
               ratio_text(m.size, m.size_uncompressed).c_str(), m.size_uncompressed);
      out << line
          << (m.md5_compressed.readable ? escaped(m.md5_compressed.text, 64) : "(unreadable)")
          << "\n";
      if (!d.stored_sha256.empty())
        out << "     stored sha256: " << d.stored_sha256 << "\n";
    }
    out << "     name:    " << text(m.name) << "\n";
    out << "     cmdline: " << text(m.cmdline) << "\n";
    if (m.attributes.present) {
      out << "     attributes:";
      print_attributes(m.attributes, " ", out);
      out << "\n";
    }
  }
  // Summed in 64 bits because the sizes of several modules together can exceed 32 bits.
  uint64_t packed = 0, stored = 0, unpacked = 0;
  for (const Image_module &m : c.modules)
    if (m.compressed) {
      ++packed;
      stored += m.size;
      unpacked += m.size_uncompressed;
    }
  if (packed)
    out << "compressed: " << packed << (packed == 1 ? " module, " : " modules, ") << stored
        << " bytes stored of " << unpacked << " (" << ratio_text(stored, unpacked) << ")\n";
  // What the loader measures into a TPM (bootimage pcr predicts the PCRs).
  try {
    Hash_bank bank = hash_bank("sha256");
    // Throws when a text or a module's bytes cannot be read. As this comes before "sha256 " is
    // printed, the listing then has no half-written line, and the failure is a warning that leaves
    // the return value alone.
    std::vector<Predicted_event> events = predict_events(c, bank);
    out << "sha256 ";
    print_measurements(events, out);
  } catch (const Error &e) {
    err << "bootimage: warning: no measurements: " << e.what() << "\n";
  }
  for (const std::string &p : c.problems)
    err << "bootimage: warning: " << p << "\n";
  // Mismatches are reported here without counting as problems: an image whose only fault is a
  // wrong MD5 still returns 0.
  for (const Image_module &m : c.modules) {
    std::string w = md5_warning(m, digests[m.index].stored);
    if (!w.empty())
      err << "bootimage: warning: " << w << "\n";
  }
  return c.problems.empty() ? 0 : 1;
}

// Keeps what follows the last slash, so "/boot/kernel" gives "kernel", while "boot/" leaves an
// empty name and is refused. No directory part of a stored name reaches the result.
std::string extract_file_name(const Image_module &m) {
  std::string_view name = m.name.text;
  size_t slash = name.find_last_of('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  bool control = false;
  // Read as unsigned char so that bytes from 0x80 up, as in UTF-8 names, do not turn negative and
  // pass for control characters.
  for (unsigned char ch : last)
    control |= ch < 0x20 || ch == 0x7f;
  if (!m.name.readable || last.empty() || last == "." || last == ".." || control)
    throw Error("module " + std::to_string(m.index) + ": its name '" + escaped(name, 200) +
                "' is no usable file name; give -o FILE");
  return std::string(last);
}

}  // namespace bootimage

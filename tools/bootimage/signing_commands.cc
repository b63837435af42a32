#include "bootimage/signing_commands.h"

#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/image_reader.h"
#include "bootimage/output_file.h"
#include "bootimage/text_escape.h"

namespace bootimage {

void sign_image_file(const std::string &image, const std::string &output,
                     const Signing_options &options, const char *passphrase, std::ostream &out,
                     std::ostream &notes) {
  Signing_key key(options, passphrase);
  std::vector<uint8_t> bytes = read_file(image);
  read_image(bytes);  // only boot images
  Signature_layout earlier = read_signature_layout(bytes, parse_pe(bytes, escaped(image)));
  std::vector<uint8_t> unsigned_image = without_signature(bytes);
  const std::string &target = output.empty() ? image : output;
  Output_file file(target, Output_file::Existing::replace, notes);
  file.write_at(unsigned_image.data(), unsigned_image.size(), 0);
  uint64_t written = 0;
  file.commit([&](const std::string &temp) {
    key.sign_file(temp, escaped(target));
    written = file_size(temp);
  });
  out << "signed " << escaped(target) << " (" << written << " bytes) by " << key.subject();
  for (size_t i = 0; i < earlier.entries.size(); ++i)
    out << (i ? ", " : "; replaced the signature by ") << signer_subject(earlier.entries[i]);
  out << "\n";
}

std::string signature_summary(const uint8_t *bytes, size_t size, const Pe_image &pe) {
  return describe_signature(read_signature_layout(bytes, size, pe));
}

Signature_report check_image_signature(const std::string &path, const uint8_t *bytes, size_t size,
                                       const std::string &cert_path) {
  Signature_report report;
  Pe_image pe;
  try {
    pe = parse_pe(bytes, size, "image");
  } catch (const Error &) {
    return report;
  }
  report.readable = true;
  Signature_layout layout = read_signature_layout(bytes, size, pe);
  report.summary = describe_signature(layout);
  if (!layout.is_signed() && cert_path.empty())
    return report;
  Signature_check check = check_signature(path, layout, cert_path);
  report.checked = true;
  report.ok = check.ok;
  report.message = check.message;
  return report;
}

std::vector<std::string> report_signature(const std::string &path, const uint8_t *bytes,
                                          size_t size, const std::string &cert_path,
                                          std::ostream &out) {
  Signature_report report = check_image_signature(path, bytes, size, cert_path);
  if (!report.readable)
    return {};
  const std::string name = escaped(path);
  out << name << ": signature: " << report.summary << "\n";
  if (!report.checked)
    return {};
  if (!report.ok)
    return {"signature: " + report.message};
  out << name << ": signature: " << report.message << "\n";
  return {};
}

}  // namespace bootimage

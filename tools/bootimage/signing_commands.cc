#include "bootimage/signing_commands.h"

#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/image_reader.h"

namespace bootimage {

void sign_image_file(const std::string &image, const std::string &output,
                     const Signing_options &options, const char *passphrase, std::ostream &out) {
  Signing_key key(options, passphrase);
  std::vector<uint8_t> bytes = read_file(image);
  read_image(bytes);  // only boot images
  Signature_layout earlier = read_signature_layout(bytes, parse_pe(bytes, image));
  std::vector<uint8_t> unsigned_image = without_signature(bytes);
  const std::string &target = output.empty() ? image : output;
  write_file_atomic(target, unsigned_image.data(), unsigned_image.size(),
                    [&](const std::string &temp) { key.sign_file(temp, target); });
  out << "signed " << target << " (" << file_size(target) << " bytes) by " << key.subject();
  for (size_t i = 0; i < earlier.entries.size(); ++i)
    out << (i ? ", " : "; replaced the signature by ") << signer_subject(earlier.entries[i]);
  out << "\n";
}

std::string signature_summary(const std::vector<uint8_t> &bytes) {
  return describe_signature(read_signature_layout(bytes, parse_pe(bytes, "image")));
}

std::vector<std::string> report_signature(const std::string &path, const std::vector<uint8_t> &bytes,
                                          const std::string &cert_path, std::ostream &out) {
  Pe_image pe;
  try {
    pe = parse_pe(bytes, "image");
  } catch (const Error &) {
    return {};
  }
  Signature_layout layout = read_signature_layout(bytes, pe);
  out << path << ": signature: " << describe_signature(layout) << "\n";
  if (!layout.is_signed() && cert_path.empty())
    return {};
  Signature_check check = check_signature(path, layout, cert_path);
  if (!check.ok)
    return {"signature: " + check.message};
  out << path << ": signature: " << check.message << "\n";
  return {};
}

}  // namespace bootimage

#include "bootimage/signing_commands.h"

#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/image_reader.h"
#include "bootimage/input_files.h"
#include "bootimage/output_file.h"
#include "bootimage/text_escape.h"

namespace bootimage {

void sign_image_file(const std::string &image, const std::string &output,
                     const Signing_options &options, const char *passphrase, std::ostream &out,
                     std::ostream &notes) {
  std::vector<Input_file> inputs = signing_inputs(options);
  if (!output.empty())
    inputs.push_back({"image", image});
  refuse_output_among_inputs(output.empty() ? image : output, inputs);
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
  return describe_signature(read_signature_layout(bytes, size, pe), false);
}

std::vector<std::string> report_signature(const std::string &path, const uint8_t *bytes,
                                          size_t size, const std::string &cert_path,
                                          std::ostream &out) {
  Pe_image pe;
  try {
    pe = parse_pe(bytes, size, "image");
  } catch (const Error &) {
    return {};
  }
  Signature_layout layout = read_signature_layout(bytes, size, pe);
  const std::string name = escaped(path);
  out << name << ": signature: " << describe_signature(layout) << "\n";
  if (!layout.is_signed() && cert_path.empty())
    return {};
  Signature_check check = check_signature(path, layout, cert_path);
  if (!check.ok)
    return {"signature: " + check.message};
  out << name << ": signature: " << check.message << "\n";
  return {};
}

}  // namespace bootimage

#include "bootimage/signing_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/image_reader.h"
#include "bootimage/input_files.h"
#include "bootimage/output_file.h"
#include "bootimage/text_escape.h"

namespace bootimage {

namespace {

// The image without its signature, straight from the mapping into the file.
void write_unsigned(const Mapped_file &image, Output_file &file) {
  Unsigned_extent e = unsigned_extent(image.data(), image.size());
  file.write_at(image.data(), e.length, 0);
  const uint8_t zeros[8] = {};
  for (const auto &[offset, count] : e.zeroed)
    file.write_at(zeros, count, offset);
}

// Replaces the signed image in the file at path by its signature alone.
void keep_only_signature(const std::string &path) {
  std::string der;
  {
    Mapped_file f(path);
    Signature_layout layout =
        read_signature_layout(f.data(), f.size(), parse_pe(f.data(), f.size(), path));
    der = signature_der(layout.entries.at(0));
  }
  Fd fd(open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (fd.fd < 0 || write(fd.fd, der.data(), der.size()) != static_cast<ssize_t>(der.size()))
    throw Error(system_error("write", path));
}

}  // namespace

void sign_image_file(const std::string &image, const Sign_targets &targets,
                     const Signing_options &options, const char *passphrase, std::ostream &out,
                     std::ostream &notes) {
  const std::string &target = !targets.detach.empty()  ? targets.detach
                              : targets.output.empty() ? image
                                                       : targets.output;
  std::vector<Input_file> inputs = signing_inputs(options);
  if (!targets.attach.empty())
    inputs.push_back({"signature", targets.attach});
  if (target != image)
    inputs.push_back({"image", image});
  refuse_output_among_inputs(target, inputs);
  std::optional<Signing_key> key;  // checked before anything is read or written
  if (targets.attach.empty())
    key.emplace(options, passphrase);
  Output_file file(target, Output_file::Existing::replace, notes);
  std::vector<std::string> earlier;  // who signed it before
  {
    // Unmapped before signing: the tool holds the image at most once.
    Mapped_file f(image);
    f.reading([&] {
      read_image(f.data(), f.size());  // only boot images
      Signature_layout layout =
          read_signature_layout(f.data(), f.size(), parse_pe(f.data(), f.size(), escaped(image)));
      for (const Certificate_entry &e : layout.entries)
        earlier.push_back(signer_subject(e));
      write_unsigned(f, file);
    });
  }
  uint64_t written = 0;
  file.commit([&](const std::string &temp) {
    if (key)
      key->sign_file(temp, escaped(target));
    else
      attach_signature(temp, escaped(target), targets.attach);
    if (!targets.detach.empty())
      keep_only_signature(temp);
    written = file_size(temp);
  });
  if (!targets.detach.empty()) {
    out << "wrote the signature of " << escaped(image) << " to " << escaped(target) << " ("
        << written << " bytes), by " << key->subject() << "\n";
    return;
  }
  out << "signed " << escaped(target) << " (" << written << " bytes) by ";
  if (key) {
    out << key->subject();
  } else {
    Mapped_file signed_file(target);
    Signature_layout now =
        read_signature_layout(signed_file.data(), signed_file.size(),
                              parse_pe(signed_file.data(), signed_file.size(), escaped(target)));
    out << signer_subject(now.entries.at(0)) << ", the signature from " << escaped(targets.attach);
  }
  for (size_t i = 0; i < earlier.size(); ++i)
    out << (i ? ", " : "; replaced the signature by ") << earlier[i];
  out << "\n";
}

std::string signature_summary(const uint8_t *bytes, size_t size, const Pe_image &pe) {
  return describe_signature(read_signature_layout(bytes, size, pe), false);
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

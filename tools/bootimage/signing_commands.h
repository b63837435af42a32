// The signing parts of the image tool's commands: "sign", and what
// "verify" and "list" report about an image's signature.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "bootimage/pe_image.h"
#include "bootimage/signing.h"

namespace bootimage {

// What sign writes: the signed image to output (image itself when empty);
// with detach only the signature, to that file (the image stays as it is);
// with attach the image with the signature from that file, no key needed.
struct Sign_targets {
  std::string output, detach, attach;
};

// Signs the boot image in the file image, replacing an earlier signature.
// The image is read through a mapping, never copied into memory. Outputs
// are written like every other output file (output_file.h); notes: where
// removed leftovers of interrupted runs are reported.
void sign_image_file(const std::string &image, const Sign_targets &targets,
                     const Signing_options &options, const char *passphrase, std::ostream &out,
                     std::ostream &notes);

// What "list" prints about the signature of the image in bytes: its layout
// and signer, the signature itself not checked (verify does that).
std::string signature_summary(const uint8_t *bytes, size_t size, const Pe_image &pe);

// What verify finds about an image's signature.
struct Signature_report {
  bool readable = false;  // false: the PE headers cannot be read (verify tells why)
  std::string summary;    // describe_signature()
  bool checked = false;   // sbverify was run
  bool ok = false;        // and the signature verified
  std::string message;    // what the check said
};
Signature_report check_image_signature(const std::string &path, const uint8_t *bytes, size_t size,
                                       const std::string &cert_path);

// For "verify": prints who signed the image in the file path (bytes: its
// contents) and the outcome of checking the signature against cert_path
// (or the signer's own certificate); returns what failed. An image whose
// headers cannot be read gets no report (verify tells why).
std::vector<std::string> report_signature(const std::string &path, const uint8_t *bytes,
                                          size_t size, const std::string &cert_path,
                                          std::ostream &out);

}  // namespace bootimage

// The signing parts of the image tool's commands: "sign", and what
// "verify" and "list" report about an image's signature.
#pragma once

#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "bootimage/signing.h"

namespace bootimage {

// Signs the boot image in the file image into output (through a temporary
// file; image itself when output is empty), replacing an earlier signature.
void sign_image_file(const std::string &image, const std::string &output,
                     const Signing_options &options, const char *passphrase, std::ostream &out);

// The line "list" prints about the signature of the image in bytes.
std::string signature_summary(const std::vector<uint8_t> &bytes);

// For "verify": prints who signed the image in the file path (bytes: its
// contents) and the outcome of checking the signature against cert_path
// (or the signer's own certificate); returns what failed. An image whose
// headers cannot be read gets no report (verify_image tells why).
std::vector<std::string> report_signature(const std::string &path, const std::vector<uint8_t> &bytes,
                                          const std::string &cert_path, std::ostream &out);

}  // namespace bootimage

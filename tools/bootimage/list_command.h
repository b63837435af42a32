// "bootimage list" and "bootimage extract" on an image that has been read.
#pragma once

#include <ostream>
#include <string>

#include "bootimage/image_reader.h"

namespace bootimage {

// Prints the image's contents and its signature to out, every text from the image escaped and
// long ones cut with a note; problems and MD5 mismatches go to err as
// warnings. Returns 1 when the reader found problems, 0 otherwise.
int list_image(const Image_contents &image, std::ostream &out, std::ostream &err);

// The file name that extract writes a module to when no -o is given: the
// last path component of its stored name; Error for a name that is empty,
// "." or "..", or holds control characters.
std::string extract_file_name(const Image_module &m);

// A warning line when the module's stored data does not match its MD5 (for
// a compressed module: its compressed-data MD5), else "".
std::string md5_warning(const Image_module &m);
// The same for the unpacked bytes of a compressed module and its MD5.
std::string unpacked_md5_warning(const Image_module &m, const uint8_t *bytes, uint64_t size);

// SHA-256 of the bytes the kernel sees (a compressed module unpacked) and,
// for a compressed module, of the stored bytes; empty where the data is not
// in the file or does not unpack.
struct Module_sha256 {
  std::string seen, stored;
};
Module_sha256 module_sha256(const Image_module &m);

}  // namespace bootimage

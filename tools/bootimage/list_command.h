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
// a compressed module: its compressed-data MD5), else "". md5: of the
// stored bytes, when already taken.
std::string md5_warning(const Image_module &m);
std::string md5_warning(const Image_module &m, const std::string &md5);
// The same for the MD5 of the unpacked bytes of a compressed module.
std::string unpacked_md5_warning(const Image_module &m, const std::string &md5);

}  // namespace bootimage

// The MD5s of an image's modules, taken several modules at a time (as build
// takes them): the stored bytes, and for verify also the bytes a compressed
// module unpacks to, as the loader unpacks them, and what the loader's ELF
// checks say of a program as the kernel sees it. Memory stays a few pieces
// per thread whatever the modules' sizes (see module_unpack.h).
#pragma once

#include <string>
#include <vector>

#include "bootimage/image_reader.h"
#include "decompress.h"

namespace bootimage {

struct Module_digest {
  std::string stored;  // MD5 of the stored bytes; empty when they are not in the file
  // A compressed module, when asked to unpack:
  bool unpacked = false;
  Decompress_status status = Decompress_status::Ok;
  std::string plain;  // MD5 of the unpacked bytes, when status is Ok
  // When asked for: SHA-256 of the stored bytes and of the bytes the kernel
  // sees (a compressed module unpacked; "" when it does not unpack).
  std::string stored_sha256, sha256;
  // A kernel, root pager or root task, when asked to unpack: what the
  // loader's ELF checks and the ELF type say of the bytes the kernel sees
  // (elf_loader_problem, elf_type_warning; "" for nothing).
  std::string elf_problem, elf_type_warning;
};

struct Digest_request {
  bool unpack = false;  // unpack compressed modules and check programs
  // The image is a file mapping: its pages are dropped once hashed, so
  // that reading a large image does not keep it in memory.
  bool release_pages = false;
  // SHA-256s too (for list): compressed modules are then unpacked as well.
  bool sha256 = false;
};

// One digest per module of the image, in its order.
std::vector<Module_digest> digest_modules(const Image_contents &image, const Digest_request &r);

}  // namespace bootimage

// Helpers for tests that build boot images with the image tool's library:
// small ELF64 AArch64 executables, modules and a scratch directory.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "boot_modules_image_format.h"
#include "bootimage/cli.h"
#include "bootimage/image_writer.h"
#include "bootimage/loaded_image.h"
#include "bootimage/pe_image.h"
#include "bootimage/signature_layout.h"
#include "bootimage/synthetic_template.h"
#include "elf_format.h"

namespace test_images {

// An ELF64 little-endian AArch64 executable: header, one PT_LOAD program
// header, then filler bytes derived from seed, size bytes in all.
inline std::vector<uint8_t> tiny_elf(size_t size = 0x180, uint8_t seed = 1,
                                     uint64_t paddr = 0x200000) {
  using Elf64::File_header;
  using Elf64::Program_header;
  constexpr size_t headers = File_header::size + Program_header::size;
  std::vector<uint8_t> e(size < headers ? headers : size, 0);
  for (size_t i = headers; i < e.size(); ++i)
    e[i] = static_cast<uint8_t>(seed + i * 7);
  auto put = [&](uint64_t at, Le::Field f, uint64_t v) { Le::store(&e[at], f, v); };
  put(0, File_header::ei_magic, Elf64::magic);
  put(0, File_header::ei_class, Elf64::class_64);
  put(0, File_header::ei_data, Elf64::data_little_endian);
  put(0, File_header::ei_version, Elf64::version_current);
  put(0, File_header::e_type, Elf64::type_executable);
  put(0, File_header::e_machine, Elf64::machine_aarch64);
  put(0, File_header::e_version, Elf64::version_current);
  put(0, File_header::e_entry, paddr);
  put(0, File_header::e_phoff, File_header::size);
  put(0, File_header::e_ehsize, File_header::size);
  put(0, File_header::e_phentsize, Program_header::size);
  put(0, File_header::e_phnum, 1);
  const uint64_t ph = File_header::size;
  put(ph, Program_header::p_type, Elf64::pt_load);
  put(ph, Program_header::p_offset, 0);
  put(ph, Program_header::p_vaddr, paddr);
  put(ph, Program_header::p_paddr, paddr);
  put(ph, Program_header::p_filesz, e.size());
  put(ph, Program_header::p_memsz, e.size());
  put(ph, Program_header::p_align, 0x1000);
  return e;
}

inline std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> d(size);
  for (size_t i = 0; i < size; ++i)
    d[i] = static_cast<uint8_t>(seed ^ (i * 13) ^ (i >> 8));
  return d;
}

inline bootimage::Module_input module(Module_kind kind, const std::string &name,
                                      std::vector<uint8_t> data, const std::string &args = "",
                                      std::vector<bootimage::Attribute> attributes = {}) {
  bootimage::Module_input m;
  m.kind = kind;
  m.name = name;
  m.cmdline = args.empty() ? name : name + " " + args;
  m.data = std::move(data);
  m.attributes = std::move(attributes);
  return m;
}

// Kernel, root pager and root task with small ELF images.
inline std::vector<bootimage::Module_input> boot_trio() {
  return {module(Module_kind::Kernel, "test_kernel", tiny_elf(0x1234, 1), "-serial_esc"),
          module(Module_kind::Zorbin, "zorbin", tiny_elf(0x800, 2)),
          module(Module_kind::Roottask, "roottask", tiny_elf(0x2001, 3), "config.txt")};
}

inline bootimage::Build_request request(std::vector<bootimage::Module_input> modules) {
  bootimage::Build_request r;
  r.modules = std::move(modules);
  r.image_attributes.date = "2024-08-24 14:48:26 UTC+0000";
  return r;
}

// The image with a certificate table appended as a signature would be: one
// entry (revision 0x200, PKCS#7 type) of 100 stand-in bytes, padded to 8,
// directory 4 pointing at it and the checksum made right. Not a real
// signature: for the layout checks and the fuzzer.
inline std::vector<uint8_t> with_stand_in_signature(std::vector<uint8_t> bytes) {
  using Pe::Win_certificate;
  const bootimage::Pe_image pe = bootimage::parse_pe(bytes, "image");
  const uint64_t table = bytes.size(), length = Win_certificate::size + 100;
  const uint64_t entry = pe.data_directory(Pe::certificate_directory);
  bytes.resize(table + 112, 0);
  Le::store(&bytes[table], Win_certificate::length, length);
  Le::store(&bytes[table], Win_certificate::revision, Pe::win_certificate_revision);
  Le::store(&bytes[table], Win_certificate::certificate_type, Pe::win_certificate_pkcs_signed_data);
  std::fill(bytes.begin() + static_cast<ptrdiff_t>(table + Win_certificate::size),
            bytes.begin() + static_cast<ptrdiff_t>(table + length), 0xab);
  Le::store(&bytes[entry], Pe::Data_directory::virtual_address, table);
  Le::store(&bytes[entry], Pe::Data_directory::size, 112);
  Le::store32(&bytes[pe.checksum_offset()], bootimage::pe_checksum(bytes, pe.checksum_offset()));
  return bytes;
}

// What one run of the command line gave.
struct Outcome {
  int status;
  std::string out, err;
};

inline Outcome run_tool(const std::vector<std::string> &args, const bootimage::Cli_environment &env) {
  std::ostringstream out, err;
  int status = bootimage::run_cli(args, out, err, env);
  return {status, out.str(), err.str()};
}

// A scratch directory removed with its contents at the end of the test.
class Scratch_dir {
public:
  Scratch_dir() {
    char tmpl[] = "/tmp/bootimage-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Scratch_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string &name) const { return path + "/" + name; }
  std::string write(const std::string &name, const std::vector<uint8_t> &data) const {
    std::ofstream(file(name), std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    return file(name);
  }
  std::string write_text(const std::string &name, const std::string &text) const {
    return write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  std::vector<uint8_t> read(const std::string &name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Names of the directory's entries, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(path))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string path;
};

// A scratch directory with what a build on the command line takes: the
// synthetic template (bootstrap.efi), the three ELF modules (test_kernel,
// zorbin, roottask) and a data file (config.txt).
struct Tool_workspace {
  Tool_workspace() {
    tmpl = dir.write("bootstrap.efi", bootimage::synthetic_template());
    dir.write("test_kernel", tiny_elf(0x3000, 1));
    dir.write("zorbin", tiny_elf(0x900, 2));
    dir.write("roottask", tiny_elf(0x1800, 3));
    dir.write("config.txt", pattern(777, 4));
  }
  std::string f(const std::string &name) const { return dir.file(name); }
  Scratch_dir dir;
  std::string tmpl;
};

}  // namespace test_images

namespace test_images {

// size bytes of file data loaded at address 0, then zero_tail bytes of
// memory the firmware zero-fills: one data section, no headers.
struct Flat_image {
  Flat_image(std::vector<uint8_t> data, uint64_t zero_tail = 0) : bytes(std::move(data)) {
    pe.size_of_headers = 0;
    pe.size_of_image = static_cast<uint32_t>(bytes.size() + zero_tail);
    bootimage::Pe_section s{".data", 0, static_cast<uint32_t>(bytes.size()), 0,
                            static_cast<uint32_t>(bytes.size()), 0,
                            bootimage::Pe_image::data_section};
    pe.sections = {s};
    memory = bootimage::Loaded_image(bytes.data(), bytes.size(), pe);
  }
  std::vector<uint8_t> bytes;
  bootimage::Pe_image pe{};
  bootimage::Loaded_image memory;
};

}  // namespace test_images

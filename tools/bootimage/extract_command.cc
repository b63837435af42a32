/*
 * Writes one module of an image to a file or to standard output, unpacked unless raw is asked for.
 * A first pass over the stored bytes computes their MD5 and, for a raw or uncompressed module,
 * writes them as well. A compressed module is then unpacked in a second pass through the same
 * write function. An MD5 mismatch only warns, whereas an error throws before the output file is
 * committed.
 */
#include "bootimage/extract_command.h"

#include <optional>

#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/image_reader.h"
#include "bootimage/input_files.h"
#include "bootimage/list_command.h"
#include "bootimage/md5.h"
#include "bootimage/module_compression.h"
#include "bootimage/module_digests.h"
#include "bootimage/module_unpack.h"
#include "bootimage/output_file.h"
#include "bootimage/text_escape.h"
#include "decompress.h"

namespace bootimage {

namespace {

int extract_from(const Mapped_file &f, const Extract_options &o, std::ostream &out,
                 std::ostream &err) {
  Image_contents c = read_image(f.data(), f.size());
  c.file_mapping = true;
  const Image_module &m = find_module(c, o.which, o.by_name);
  if (!m.data)
    throw Error(module_label(m) + ": its data lies outside the image's data");
  // A name the image supplies must not replace an existing file unless force is set; a name the
  // user gave may.
  bool named_by_image = o.output.empty();
  std::string output = named_by_image ? extract_file_name(m) : o.output;
  // "-o -": the bytes go to standard output, what was written to standard
  // error.
  const bool to_stdout = output == "-";
  std::optional<Output_file> file;
  if (!to_stdout)
    file.emplace(
        output,
        named_by_image && !o.force ? Output_file::Existing::refuse : Output_file::Existing::replace,
        err);
  // Both the offset of the next write and, at the end, the byte count in the report.
  uint64_t size = 0;
  Md5 stored;
  auto write = [&](const uint8_t *bytes, size_t n) {
    if (file)
      file->write_at(bytes, n, size);
    else if (!out.write(reinterpret_cast<const char *>(bytes), static_cast<std::streamsize>(n)))
      throw Error("cannot write module " + std::to_string(m.index) + " to standard output");
    size += n;
  };
  for (uint64_t at = 0; at < m.size; at += unpack_piece_size) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(unpack_piece_size, m.size - at));
    stored.update(m.data + at, n);
    if (!m.compressed || o.raw)
      write(m.data + at, n);
    // A compressed module's bytes are read again by the unpacking below, so m.data must stay
    // readable after this.
    release_pages(m.data + at, n);
  }
  std::string w = md5_warning(m, stored.hex());
  if (!w.empty())
    err << "bootimage: warning: " << w << "\n";
  if (m.compressed && !o.raw) {
    Md5 plain;
    // Pieces reach the output while unpacking is still going on, so the status comes after some
    // were written. Throwing on it skips commit().
    Decompress_status s = unpack_module(
        m,
        [&](const uint8_t *bytes, size_t n) {
          plain.update(bytes, n);
          write(bytes, n);
        },
        true);
    if (s != Decompress_status::Ok)
      throw Error(module_label(m) + ": compressed data is corrupt (" + decompress_status_text(s) +
                  "); --raw writes it as stored");
    std::string u = unpacked_md5_warning(m, plain.hex());
    if (!u.empty())
      err << "bootimage: warning: " << u << "\n";
  }
  // Stays ahead of commit(), so that an error thrown here leaves the file uncommitted.
  f.check_intact();
  if (file)
    file->commit();
  else if (!out.flush())
    throw Error("cannot write module " + std::to_string(m.index) + " to standard output");
  std::ostream &report = to_stdout ? err : out;
  report << "wrote " << (to_stdout ? std::string("standard output") : escaped(output))
         << ": module " << m.index << ", " << size << " bytes";
  // size counts the bytes written and m.size those in the image: 1000 stored bytes that unpack to
  // 4096 give "4096 bytes unpacked (zstd, 1000 bytes stored)", with raw "1000 bytes as stored
  // (...)".
  if (m.compressed)
    report << (o.raw ? " as stored (" : " unpacked (") << compression_name(m.compression) << ", "
           << m.size << " bytes stored)";
  report << "\n";
  return 0;
}

}  // namespace

int extract_command(const Extract_options &o, std::ostream &out, std::ostream &err) {
  // "-" means standard output, not a path that could be the image itself.
  if (o.output != "-")
    refuse_output_among_inputs(o.output, {{"image", o.image}});
  Mapped_file f(o.image);
  return f.reading([&] { return extract_from(f, o, out, err); });
}

}  // namespace bootimage

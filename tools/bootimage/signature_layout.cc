/*
 * Works out from the headers of a parsed PE image which bytes a signature covers, where the
 * certificate table lies and which entries in it are usable. read_signature_layout first walks
 * headers and sections to find where they end, then checks the table's place against that end and
 * the file size, and only then reads the entries. Faults are collected as texts in problems
 * instead of stopping the caller. unsigned_extent builds on the same layout to tell how much of
 * the file to keep and which fields to clear, and without_signature applies that to a copy.
 */
#include "bootimage/signature_layout.h"

#include <algorithm>

#include "bootimage/error.h"
#include "bootimage/text_escape.h"
#include "le_bytes.h"

namespace bootimage {

using Pe::Win_certificate;
using Pe::win_certificate_pkcs_signed_data;
using Pe::win_certificate_revision;

namespace {

// Rounds up to a multiple of 8: 1501 becomes 1504, and 1504 stays as it is.
uint64_t round_up_8(uint64_t v) { return (v + 7) & ~uint64_t(7); }

// The headers and then the sections' data in file order, as an Authenticode
// digest walks them; every gap is a stretch no signature covers.
void walk_hashed_data(size_t size, const Pe_image &pe, Signature_layout &l) {
  // Sections without file data are left out, as their raw_offset says nothing about the file. The
  // rest are sorted because the section table need not be in file order.
  std::vector<const Pe_section *> sections;
  for (const Pe_section &s : pe.sections)
    if (s.raw_size)
      sections.push_back(&s);
  std::sort(sections.begin(), sections.end(),
            [](const Pe_section *a, const Pe_section *b) { return a->raw_offset < b->raw_offset; });
  uint64_t end = pe.size_of_headers;
  if (end > size) {
    l.problems.push_back("PE: SizeOfHeaders " + hex(end) + " reaches past the end of the file");
    end = size;
  }
  // end is the highest offset covered so far. With headers up to 0x400 and a first section of
  // 0x200 bytes at 0x600, 0x200 bytes are counted as uncovered and end becomes 0x800.
  for (const Pe_section *s : sections) {
    if (s->raw_offset > end) {
      l.uncovered_bytes += s->raw_offset - end;
      l.problems.push_back("PE: " + std::to_string(s->raw_offset - end) + " bytes at " + hex(end) +
                           " lie outside the headers and every section; a signature would not "
                           "cover them");
    }
    // The maximum keeps end from moving back when a section lies inside an earlier one; widening
    // to 64 bits first keeps the sum from wrapping.
    end = std::max<uint64_t>(end, uint64_t(s->raw_offset) + s->raw_size);
  }
  l.sections_end = end;
}

// Needs a table that lies wholly inside the file, which the caller has checked, since it loads
// from bytes without looking at the file size. A bad length ends the walk because the next entry
// can no longer be found; a wrong revision or type only leaves that entry out.
void read_entries(const uint8_t *bytes, uint64_t table_end, Signature_layout &l) {
  uint64_t at = l.table_offset;
  while (at < table_end) {
    std::string where = "PE: certificate table entry at " + hex(at);
    if (table_end - at < Win_certificate::size) {
      l.problems.push_back(where + ": header cut off by the end of the table");
      return;
    }
    Certificate_entry e;
    e.offset = at;
    e.length = static_cast<uint32_t>(Le::load(&bytes[at], Win_certificate::length));
    e.revision = static_cast<uint16_t>(Le::load(&bytes[at], Win_certificate::revision));
    e.type = static_cast<uint16_t>(Le::load(&bytes[at], Win_certificate::certificate_type));
    // The lower bound also makes sure that the walk advances, and keeps the subtraction for
    // data_size from wrapping.
    if (e.length < Win_certificate::size || e.length > table_end - at) {
      l.problems.push_back(where + ": length " + std::to_string(e.length) +
                           " does not fit the table");
      return;
    }
    if (e.revision != win_certificate_revision)
      l.problems.push_back(where + ": revision " + hex(e.revision) + ", expected " +
                           hex(win_certificate_revision));
    if (e.type != win_certificate_pkcs_signed_data)
      l.problems.push_back(where + ": type " + hex(e.type) +
                           " is not a PKCS#7 signature (type 0x2)");
    if (e.revision == win_certificate_revision && e.type == win_certificate_pkcs_signed_data) {
      e.data = &bytes[at + Win_certificate::size];
      e.data_size = e.length - Win_certificate::size;
      l.entries.push_back(e);
    }
    at += round_up_8(e.length);
  }
  // The last step may overshoot: a lone entry of 1501 bytes in a table of 1501 moves on by 1504,
  // and that mismatch is reported here.
  if (at != table_end)
    l.problems.push_back("PE: certificate table: its entries, each padded to 8 bytes, take " +
                         hex(at - l.table_offset) + " bytes, the table " + hex(l.table_size));
  else if (l.entries.empty())
    l.problems.push_back("PE: certificate table holds no PKCS#7 signature");
}

}  // namespace

Signature_layout read_signature_layout(const uint8_t *bytes, size_t size, const Pe_image &pe) {
  Signature_layout l;
  // A checksum of 0 means that none was set, so there is nothing to compare.
  if (pe.checksum != 0) {
    Pe_checksum sum(pe.checksum_offset());
    sum.add(bytes, size, 0);
    uint32_t actual = sum.value(size);
    if (actual != pe.checksum)
      l.problems.push_back("PE: checksum " + hex(pe.checksum) + " does not match the file's " +
                           hex(actual));
  }
  walk_hashed_data(size, pe, l);
  // The entry has index 4, so the header needs at least 5 directories; with fewer,
  // directory_offset stays 0.
  if (pe.number_of_rva_and_sizes <= Pe::certificate_directory) {
    l.problems.push_back("PE header has " + std::to_string(pe.number_of_rva_and_sizes) +
                         " data directories, none for the certificate table (directory 4) that "
                         "a signature needs");
    return l;
  }
  l.directory_offset = pe.data_directory(Pe::certificate_directory);
  l.table_offset = Le::load(&bytes[l.directory_offset], Pe::Data_directory::virtual_address);
  l.table_size = Le::load(&bytes[l.directory_offset], Pe::Data_directory::size);
  if (!l.is_signed()) {
    if (l.table_offset)
      l.problems.push_back("PE: data directory 4 (the certificate table) has the offset " +
                           hex(l.table_offset) + " but no size");
    return l;
  }

  const uint64_t file_size = size;
  // Both fields are 32 bits wide in the file, so this 64-bit sum cannot wrap.
  const uint64_t table_end = l.table_offset + l.table_size;
  if (l.table_offset % 8)
    l.problems.push_back("PE: the certificate table at " + hex(l.table_offset) +
                         " does not start on an 8-byte boundary");
  // This return and the next leave entries empty although is_signed() is true, so callers have to
  // look at both.
  if (l.table_offset < l.sections_end) {
    l.problems.push_back("PE: the certificate table at " + hex(l.table_offset) +
                         " overlaps the headers or section data (they end at " +
                         hex(l.sections_end) + ")");
    return l;
  }
  if (table_end > file_size) {
    l.problems.push_back("PE: the certificate table (" + hex(l.table_size) + " bytes at " +
                         hex(l.table_offset) + ") reaches past the end of the file at " +
                         hex(file_size));
    return l;
  }
  if (table_end < file_size) {
    l.uncovered_bytes += file_size - table_end;
    l.problems.push_back("PE: " + std::to_string(file_size - table_end) +
                         " bytes follow the certificate table; no signature covers them");
  }
  read_entries(bytes, table_end, l);
  return l;
}

// Only the table's start matters here, so an image whose table is damaged inside or runs past the
// end of the file can still have it removed. An unsigned image keeps its full length and its
// checksum.
Unsigned_extent unsigned_extent(const uint8_t *bytes, size_t size) {
  Pe_image pe = parse_pe(bytes, size, "image");
  Signature_layout l = read_signature_layout(bytes, size, pe);
  if (!l.is_signed())
    return {size, {}};
  // Cutting at an offset below sections_end would lose headers or section data, and one beyond
  // size would make the image longer than its bytes.
  if (l.table_offset < l.sections_end || l.table_offset > size)
    throw Error("image: its certificate table at " + hex(l.table_offset) +
                " is not behind the section data; cannot remove the signature");
  return {l.table_offset,
          {{l.directory_offset + Pe::Data_directory::virtual_address.offset,
            Pe::Data_directory::virtual_address.width},
           {l.directory_offset + Pe::Data_directory::size.offset, Pe::Data_directory::size.width},
           {pe.optional_header + Pe::Optional_header::checksum.offset,
            Pe::Optional_header::checksum.width}}};
}

std::vector<uint8_t> without_signature(const std::vector<uint8_t> &bytes) {
  Unsigned_extent e = unsigned_extent(bytes.data(), bytes.size());
  std::vector<uint8_t> out(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(e.length));
  for (const auto &[offset, count] : e.zeroed)
    std::fill_n(out.begin() + static_cast<ptrdiff_t>(offset), count, 0);
  return out;
}

}  // namespace bootimage

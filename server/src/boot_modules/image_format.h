// The boot image as the image tool writes it and the loader reads it: the
// image info block, the module information header and records, the attribute
// blocks, and the little-endian accessors for all of them. The loader, the
// host image tool and the tests share this one definition, so it uses
// nothing but the compiler's own headers.
//
// Every structure is addressed byte by byte: the info block has no alignment
// at all, and records are only as aligned as the writer chose to put them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "le_bytes.h"
#include "page.h"

// What a module is for: the record's flags & 7. Values 4 to 7 are not
// produced and count as Other wherever roles are told apart.
enum class Module_kind : unsigned { Other = 0, Kernel = 1, Zorbin = 2, Roottask = 3 };

// How a module may be stored compressed (the algorithms, their names and
// decoders): decompress.h.

namespace Boot_image {

// ---- image info block (inside the loader's initialised data) -----------

// Its fields; all link addresses are offsets from the image's first byte
// (the loader is linked at 0). The magic fields are bytes, not numbers.
struct Image_info {
  static constexpr Le::Field magic{0, 32};           // image_info_magic
  static constexpr Le::Field word_32{32, 4};         // the writer stores 0
  static constexpr Le::Field processed_mark{36, 4};  // non-zero once written
  static constexpr Le::Field word_40{40, 8};         // the writer stores 3
  static constexpr Le::Field link_base{48, 8};       // image_base at run time
  static constexpr Le::Field loader_end{56, 8};      // past code, data and bss
  static constexpr Le::Field module_area{64, 8};
  static constexpr Le::Field optional_addr{72, 8};       // shifted only when non-zero
  static constexpr Le::Field module_header_addr{80, 8};  // not shifted
  static constexpr Le::Field attributes_addr{88, 8};     // not read by the loader
  static constexpr unsigned size = 96;
};
// 31 characters and the NUL: exactly the 32 magic bytes.
constexpr char image_info_magic[] = "<< Vesk Bootstrap Image Info >>";
static_assert(sizeof(image_info_magic) == 32, "info block magic is 32 bytes with its NUL");

// Values the image writer stores in the info block.
constexpr uint32_t processed_mark_value = 2;
constexpr uint32_t word_32_value = 0;
constexpr uint64_t word_40_value = 3;

// ---- module information header and records --------------------------------

struct Modinfo_header {
  static constexpr Le::Field magic{0, 32};                // no NUL
  static constexpr Le::Field module_count{32, 8};         // the loader uses 32 bits
  static constexpr Le::Field cmdline_offset{40, 8};       // from the header
  static constexpr Le::Field first_record_offset{48, 8};  // from the header
  static constexpr unsigned size = 56;
};
constexpr char modinfo_header_magic[] = "<< Vesk-bootstrap-modinfo-hdr >>";
static_assert(sizeof(modinfo_header_magic) == 33, "header magic is 32 characters");

// Every offset in a record counts from the record's own first byte and is
// added modulo 2^64.
struct Modinfo_record {
  static constexpr Le::Field magic{0, 32};  // no NUL
  static constexpr Le::Field flags{32, 8};  // bits 0-2 the kind
  static constexpr Le::Field start_offset{40, 8};
  static constexpr Le::Field size{48, 4};  // never 0
  static constexpr Le::Field size_uncompressed{52, 4};
  static constexpr Le::Field name_offset{56, 8};
  static constexpr Le::Field cmdline_offset{64, 8};
  static constexpr Le::Field md5_compressed_offset{72, 8};
  static constexpr Le::Field md5_offset{80, 8};
  static constexpr Le::Field attributes_offset{88, 8};  // 0: no attributes
  static constexpr unsigned record_size = 96;
};
constexpr char modinfo_record_magic[] = "<< Vesk-bootstrap-modinfo-mod >>";
static_assert(sizeof(modinfo_record_magic) == 33, "record magic is 32 characters");

constexpr uint64_t kind_mask = 7;  // of a record's flags

// The string fields of a record, in the order the image writer stores the
// strings.
constexpr Le::Field record_string_fields[] = {
    Modinfo_record::name_offset, Modinfo_record::cmdline_offset,
    Modinfo_record::md5_compressed_offset, Modinfo_record::md5_offset};

// The header and a record as their readers see them. bytes: the structure's
// first byte; address: the same byte as the reader counts addresses (the
// loader: that pointer itself; the image tool: the link address in the
// image). Offsets come back as addresses, added modulo 2^64, so a field
// that points below its structure or wraps reads the same way everywhere.
class Header_view {
public:
  Header_view(const uint8_t *bytes, uint64_t address) : bytes(bytes), address(address) {}
  uint64_t module_count() const { return Le::load(bytes, Modinfo_header::module_count); }
  uint64_t cmdline() const { return address + Le::load(bytes, Modinfo_header::cmdline_offset); }
  uint64_t first_record_offset() const {
    return Le::load(bytes, Modinfo_header::first_record_offset);
  }
  uint64_t record(uint64_t index) const {
    return address + first_record_offset() + uint64_t(Modinfo_record::record_size) * index;
  }

private:
  const uint8_t *bytes;
  uint64_t address;
};

class Record_view {
public:
  Record_view(const uint8_t *bytes, uint64_t address) : bytes(bytes), address(address) {}
  uint64_t flags() const { return Le::load(bytes, Modinfo_record::flags); }
  Module_kind kind() const { return static_cast<Module_kind>(flags() & kind_mask); }
  uint64_t start() const { return field_address(Modinfo_record::start_offset); }
  uint32_t size() const { return static_cast<uint32_t>(Le::load(bytes, Modinfo_record::size)); }
  uint32_t size_uncompressed() const {
    return static_cast<uint32_t>(Le::load(bytes, Modinfo_record::size_uncompressed));
  }
  uint64_t name() const { return field_address(Modinfo_record::name_offset); }
  uint64_t cmdline() const { return field_address(Modinfo_record::cmdline_offset); }
  uint64_t md5_compressed() const { return field_address(Modinfo_record::md5_compressed_offset); }
  uint64_t md5() const { return field_address(Modinfo_record::md5_offset); }
  // The attribute block's "ATTR"; the block counts only where those four
  // bytes are found.
  uint64_t attributes() const { return field_address(Modinfo_record::attributes_offset); }
  // Any of the offset fields (record_string_fields, start, attributes).
  uint64_t field_address(Le::Field field) const { return address + Le::load(bytes, field); }

  // The start_offset that puts the module's first byte at start.
  uint64_t start_offset_for(uint64_t start) const { return start - address; }

private:
  const uint8_t *bytes;
  uint64_t address;
};

// 32 lowercase hex digits; a module stored uncompressed has the MD5 of
// empty input as its compressed-data MD5.
constexpr unsigned md5_hex_length = 32;
constexpr char md5_of_empty_input[] = "d41d8cd98f00b204e9800998ecf8427e";

// Module payloads and the module area itself start on page boundaries
// (page.h).

// The module information block holds at most this many entries (boot image
// modules and platform-contributed ones); the platforms contribute at most
// one (the device tree), so an image may carry one module fewer.
constexpr unsigned max_mbi_entries = 128;
constexpr unsigned max_contributed_modules = 1;
constexpr unsigned max_image_modules = max_mbi_entries - max_contributed_modules;
// The module sorter holds this many: a larger count is never placed.
constexpr unsigned max_placed_modules = 256;

// ---- attribute blocks ------------------------------------------------------
//
// "ATTR", then records packed without alignment, ended by the first byte
// whose bit 7 is clear. A record: tag (bit 7 set; bits 0-1 k, bits 2-3 v),
// key length in 2^k bytes, value length in 2^v bytes, key, value.

constexpr char attribute_block_magic[] = "ATTR";
constexpr unsigned attribute_block_magic_length = 4;
constexpr uint8_t attribute_record_bit = 0x80;
// One-byte key and value lengths: the tag the image writer uses.
constexpr uint8_t attribute_tag_short = 0x80;

constexpr uint8_t attribute_tag(unsigned key_code, unsigned value_code) {
  return static_cast<uint8_t>(attribute_record_bit | (key_code & 3) | ((value_code & 3) << 2));
}
inline bool is_attribute_record(const uint8_t *record) {
  return (record[0] & attribute_record_bit) != 0;
}
inline unsigned attribute_key_width(uint8_t tag) { return 1u << (tag & 3); }
inline unsigned attribute_value_width(uint8_t tag) { return 1u << ((tag >> 2) & 3); }

// Tag and both length fields.
inline uint64_t attribute_header_length(uint8_t tag) {
  return 1 + attribute_key_width(tag) + attribute_value_width(tag);
}
// Bits 4 to 6 of a tag are zero in a well-formed block; no reader needs them.
constexpr uint8_t attribute_reserved_bits = 0x70;

// Whether length bytes are exactly the text's text_length characters.
inline bool bytes_are(const uint8_t *bytes, uint64_t length, const char *text,
                      uint64_t text_length) {
  if (length != text_length)
    return false;
  for (uint64_t i = 0; i < length; ++i)
    if (bytes[i] != static_cast<uint8_t>(text[i]))
      return false;
  return true;
}

struct Attribute_record {
  uint8_t tag;
  const uint8_t *key;
  uint64_t key_length;
  const uint8_t *value;
  uint64_t value_length;

  // Keys compare byte for byte with the exact length.
  bool key_is(const char *wanted, uint64_t wanted_length) const {
    return bytes_are(key, key_length, wanted, wanted_length);
  }
};

// Walks the records of one attribute block, from its first record (just
// after "ATTR"). room: how many bytes from there the reader may look at; a
// record that does not fit ends the walk as broken. A reader that has
// checked the block already walks it without a bound.
class Attribute_iterator {
public:
  explicit Attribute_iterator(const uint8_t *records, uint64_t room = ~0ull)
      : records(records), room(room) {}

  // The next record; false at the end byte or when the block breaks off.
  bool next(Attribute_record *r) {
    if (done)
      return false;
    if (position >= room)
      return stop(true);
    const uint8_t *p = records + position;
    if (!is_attribute_record(p))
      return stop(false);
    uint64_t left = room - position;
    uint64_t header = attribute_header_length(p[0]);
    if (header > left)
      return stop(true);
    uint64_t key = Le::load(p + 1, attribute_key_width(p[0]));
    uint64_t value = Le::load(p + 1 + attribute_key_width(p[0]), attribute_value_width(p[0]));
    if (key > left - header || value > left - header - key)
      return stop(true);
    *r = {p[0], p + header, key, p + header + key, value};
    position += header + key + value;
    return true;
  }

  bool broken() const { return done && is_broken; }
  // Offset of the next record, or once the walk has ended, of the end byte
  // (or of the record that broke off).
  uint64_t offset() const { return position; }

private:
  bool stop(bool broke) {
    done = true;
    is_broken = broke;
    return false;
  }

  const uint8_t *records;
  uint64_t room;
  uint64_t position = 0;
  bool done = false, is_broken = false;
};

// Only the first record with a key counts.
inline bool find_attribute_record(Attribute_iterator walk, const char *key, uint64_t key_length,
                                  Attribute_record *found) {
  for (Attribute_record r; walk.next(&r);)
    if (r.key_is(key, key_length)) {
      *found = r;
      return true;
    }
  return false;
}

// The four bytes at a record's attributes address that make it a block.
inline bool is_attribute_block(const uint8_t *p) {
  for (unsigned i = 0; i < attribute_block_magic_length; ++i)
    if (p[i] != static_cast<uint8_t>(attribute_block_magic[i]))
      return false;
  return true;
}

// Keys the loader interprets in a module's block.
constexpr char nodes_key[] = "nodes";
constexpr char reloc_key[] = "reloc";
// "compress": the module's size bytes are stored compressed with the named
// algorithm and unpack to the record's size_uncompressed bytes, the module
// the kernel sees. Without the key the module is stored as it is.
constexpr char compress_key[] = "compress";

// The "compress" value of a module stored as it is, as the image tool's list
// file writes it: the same as no "compress" record.
constexpr char stored_compression[] = "none";

}  // namespace Boot_image

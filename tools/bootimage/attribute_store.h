// A module's attributes kept as the image stores them: records packed one
// after another (without "ATTR" and the end byte), a few bytes more than
// their text, so that a list file of millions of attributes costs about its
// own size. A key or value longer than the image writer stores (255 bytes)
// is kept with wider length fields and refused when the block is written.
// Nothing here makes an object per attribute: the records are read where
// they lie, from the store or from an image.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "boot_modules/image_format.h"

namespace bootimage {

struct Attribute_view {
  std::string_view key, value;
  friend bool operator==(const Attribute_view &a, const Attribute_view &b) {
    return a.key == b.key && a.value == b.value;
  }
};

// The records from first on, up to the end byte or room bytes, whichever
// comes first; a record that does not fit ends the walk.
class Attribute_records {
public:
  class iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Attribute_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const Attribute_view *;
    using reference = const Attribute_view &;

    iterator() = default;  // the end
    iterator(const uint8_t *first, uint64_t room) : walk(first, room) { ++*this; }
    reference operator*() const { return current; }
    pointer operator->() const { return &current; }
    iterator &operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    // Where the current record lies, from the first record on.
    uint64_t offset() const { return at; }
    uint64_t length() const { return walk.offset() - at; }
    friend bool operator==(const iterator &a, const iterator &b) {
      return a.done == b.done && (a.done || a.at == b.at);
    }
    friend bool operator!=(const iterator &a, const iterator &b) { return !(a == b); }

  private:
    Boot_image::Attribute_iterator walk{nullptr, 0};
    Attribute_view current;
    uint64_t at = 0;
    bool done = true;
  };

  Attribute_records(const uint8_t *first, uint64_t room) : first(first), room(room) {}
  iterator begin() const { return first ? iterator(first, room) : iterator(); }
  iterator end() const { return iterator(); }

private:
  const uint8_t *first;
  uint64_t room;
};

class Attribute_store {
public:
  Attribute_store() = default;
  Attribute_store(std::initializer_list<Attribute_view> attributes);

  // What a record takes in the store.
  static uint64_t stored_size(const Attribute_view &a);
  // Room for records of that many bytes in all (a sum of stored_size).
  void reserve(uint64_t bytes) { encoded.reserve(encoded.size() + bytes); }
  void push_back(const Attribute_view &a);
  // The first record with the key gets the value; the others stay.
  void set_value(std::string_view key, std::string_view value);
  // Every record with the key.
  void remove(std::string_view key);

  uint64_t size() const { return count; }
  bool empty() const { return count == 0; }
  Attribute_records::iterator begin() const { return records().begin(); }
  Attribute_records::iterator end() const { return records().end(); }
  // The value of the first record with the key.
  std::optional<std::string_view> find(std::string_view key) const;

  // The smallest key that two records share: sorts record offsets by key,
  // four or eight bytes a record.
  std::optional<std::string_view> repeated_key() const;
  // The first record whose key or value does not fit one length byte.
  std::optional<Attribute_view> first_too_long() const;

  // The records, as an image's block holds them between "ATTR" and the end
  // byte when first_too_long() finds none.
  const std::vector<uint8_t> &bytes() const { return encoded; }

private:
  Attribute_records records() const { return {encoded.data(), encoded.size()}; }

  std::vector<uint8_t> encoded;
  uint64_t count = 0;
};

}  // namespace bootimage

/*
 * Keeps attributes as packed records in one byte vector and reads them back in place. Appending or
 * changing an attribute measures the record, makes room for it and then encodes it there, so the
 * measuring and encoding helpers must agree on every length. Lookups walk the records from the
 * front, and the views they return point into the vector, so a later change to the store can
 * invalidate them.
 */
#include "bootimage/attribute_store.h"

#include <string.h>

#include <algorithm>
#include <string>

namespace bootimage {

using namespace Boot_image;

namespace {

// The length field's width code (2^code bytes) for a length.
unsigned width_code(uint64_t length) {
  // A length of 255 gives code 0, 256 gives 1 and 65536 gives 2.
  return length <= 0xff ? 0 : length <= 0xffff ? 1 : length <= 0xffffffffull ? 2 : 3;
}

uint64_t record_length(const Attribute_view &a) {
  return attribute_header_length(
             attribute_tag(width_code(a.key.size()), width_code(a.value.size()))) +
         a.key.size() + a.value.size();
}

// Needs record_length(a) writable bytes at p: tag, key length, value length, key, value.
void encode(uint8_t *p, const Attribute_view &a) {
  const uint8_t tag = attribute_tag(width_code(a.key.size()), width_code(a.value.size()));
  p[0] = tag;
  Le::store(p + 1, attribute_key_width(tag), a.key.size());
  Le::store(p + 1 + attribute_key_width(tag), attribute_value_width(tag), a.value.size());
  p += attribute_header_length(tag);
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!a.key.empty())
    memcpy(p, a.key.data(), a.key.size());
  if (!a.value.empty())
    memcpy(p + a.key.size(), a.value.data(), a.value.size());
}

// The key of the record at p, which the store wrote (sorting calls this
// a lot: the one-byte form is read directly).
std::string_view key_at(const uint8_t *p) {
  const char *text = reinterpret_cast<const char *>(p);
  if (p[0] == attribute_tag_short)
    return {text + 3, p[1]};
  return {text + attribute_header_length(p[0]), Le::load(p + 1, attribute_key_width(p[0]))};
}

// Offset must be able to hold every record offset in bytes. The view returned points into bytes.
template <class Offset>
std::optional<std::string_view> smallest_repeated_key(const std::vector<uint8_t> &bytes,
                                                      uint64_t count) {
  std::vector<Offset> order;
  order.reserve(count);
  for (Attribute_records::iterator i(bytes.data(), bytes.size()), end; i != end; ++i)
    order.push_back(static_cast<Offset>(i.offset()));
  const uint8_t *base = bytes.data();
  std::sort(order.begin(), order.end(), [&](Offset a, Offset b) {
    int c = key_at(base + a).compare(key_at(base + b));
    return c != 0 ? c < 0 : a < b;
  });
  // Equal keys are now neighbours, so the first equal pair has the smallest repeated key: b, a, b,
  // a sorts to a, a, b, b and gives a.
  for (size_t i = 1; i < order.size(); ++i)
    if (key_at(base + order[i]) == key_at(base + order[i - 1]))
      return key_at(base + order[i]);
  return std::nullopt;
}

}  // namespace

Attribute_records::iterator &Attribute_records::iterator::operator++() {
  // Taken before next() moves the walk, so that length() can subtract it from the offset after the
  // record.
  at = walk.offset();
  Attribute_record r;
  done = !walk.next(&r);
  if (!done)
    current = {std::string_view(reinterpret_cast<const char *>(r.key), r.key_length),
               std::string_view(reinterpret_cast<const char *>(r.value), r.value_length)};
  return *this;
}

Attribute_store::Attribute_store(std::initializer_list<Attribute_view> attributes) {
  for (const Attribute_view &a : attributes)
    push_back(a);
}

uint64_t Attribute_store::stored_size(const Attribute_view &a) { return record_length(a); }

void Attribute_store::push_back(const Attribute_view &a) {
  const uint64_t at = encoded.size();
  encoded.resize(at + record_length(a));
  encode(encoded.data() + at, a);
  ++count;
}

void Attribute_store::set_value(std::string_view key, std::string_view value) {
  for (auto i = begin(); i != end(); ++i) {
    if (i->key != key)
      continue;
    // Either text may lie in the bytes that move.
    const std::string k(key), v(value);
    const Attribute_view a{k, v};
    const uint64_t offset = i.offset(), old_length = i.length(), new_length = record_length(a);
    auto at = encoded.begin() + static_cast<ptrdiff_t>(offset);
    // Only the total size matters here, as encode rewrites the whole record. Growing a one-byte
    // key's value from 2 to 4 bytes takes the record from 6 to 8, so two zero bytes go in.
    if (new_length < old_length)
      encoded.erase(at, at + static_cast<ptrdiff_t>(old_length - new_length));
    else
      encoded.insert(at, new_length - old_length, 0);
    encode(encoded.data() + offset, a);
    // The iterator may point at freed bytes by now, so the walk must not go on.
    return;
  }
}

void Attribute_store::remove(std::string_view key) {
  // The key may lie in the bytes that the moves below overwrite.
  const std::string k(key);
  uint64_t kept_bytes = 0, kept = 0;
  // Records move down over the ones dropped; the walk reads ahead of them.
  for (auto i = begin(); i != end(); ++i) {
    if (i->key == k)
      continue;
    // Source and target can overlap. The key view in i may be stale afterwards, but length() uses
    // offsets alone.
    memmove(encoded.data() + kept_bytes, encoded.data() + i.offset(), i.length());
    kept_bytes += i.length();
    ++kept;
  }
  encoded.resize(kept_bytes);
  count = kept;
}

std::optional<std::string_view> Attribute_store::find(std::string_view key) const {
  for (const Attribute_view &a : *this)
    if (a.key == key)
      return a.value;
  return std::nullopt;
}

std::optional<std::string_view> Attribute_store::repeated_key() const {
  // Four-byte offsets suffice up to this size; beyond it the cast would cut them short.
  if (encoded.size() <= 0xffffffffull)
    return smallest_repeated_key<uint32_t>(encoded, count);
  return smallest_repeated_key<uint64_t>(encoded, count);
}

std::optional<Attribute_view> Attribute_store::first_too_long() const {
  for (const Attribute_view &a : *this)
    if (a.key.size() > 0xff || a.value.size() > 0xff)
      return a;
  return std::nullopt;
}

}  // namespace bootimage

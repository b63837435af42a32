/*
 * Maps addresses of the loaded image to the file bytes that end up there, without building the
 * image in memory. The constructor turns headers and sections into runs, sorted and free of
 * overlaps; run_at relies on both for its search, and the lookups by address rely on run_at. An
 * address inside the image that no run covers is zero-filled. Returned pointers lead into the
 * caller's file.
 */
#include "bootimage/loaded_image.h"

#include <string.h>

#include <algorithm>

#include "bootimage/module_unpack.h"

namespace bootimage {

Loaded_image::Loaded_image(const uint8_t *file, uint64_t file_size, const Pe_image &pe)
    : file(file), image_size(pe.size_of_image) {
  std::vector<Run> wanted;
  // The file may be shorter than the header size it states, so this piece stops at the file's end.
  wanted.push_back({0, std::min<uint64_t>(pe.size_of_headers, file_size), 0});
  for (const Pe_section &s : pe.sections)
    wanted.push_back({s.virtual_address, s.loaded_raw_size(), s.raw_offset});
  // The firmware copies the headers, then the sections in table order: a
  // later piece wins where pieces overlap.
  for (const Run &w : wanted) {
    // Cut at SizeOfImage; a piece that is empty or starts beyond it is skipped by the next test.
    uint64_t end = std::min(w.address + w.size, image_size);
    if (w.address >= end)
      continue;
    std::vector<Run> kept;
    for (const Run &r : runs) {
      if (r.address + r.size <= w.address || r.address >= end) {
        kept.push_back(r);
        continue;
      }
      // What sticks out on either side of the new piece survives. A run at 0x1000 of size 0x2000
      // from offset 0x400, hit by a piece covering 0x1800 to 0x2000, leaves 0x800 bytes at 0x1000
      // from 0x400 and 0x1000 bytes at 0x2000 from 0x1400.
      if (r.address < w.address)
        kept.push_back({r.address, w.address - r.address, r.file_offset});
      if (r.address + r.size > end)
        kept.push_back({end, r.address + r.size - end, r.file_offset + (end - r.address)});
    }
    kept.push_back({w.address, end - w.address, w.file_offset});
    std::sort(kept.begin(), kept.end(),
              [](const Run &a, const Run &b) { return a.address < b.address; });
    runs = kept;
  }
}

const Loaded_image::Run *Loaded_image::run_at(uint64_t address) const {
  // Finds the first run that starts beyond address; as runs do not overlap, only the one before it
  // can hold the address.
  auto it = std::upper_bound(runs.begin(), runs.end(), address,
                             [](uint64_t a, const Run &r) { return a < r.address; });
  if (it == runs.begin())
    return nullptr;
  --it;
  return address - it->address < it->size ? &*it : nullptr;
}

const uint8_t *Loaded_image::file_bytes(uint64_t address, uint64_t *room) const {
  const Run *r = run_at(address);
  if (!r)
    return nullptr;
  *room = r->size - (address - r->address);
  return file + r->file_offset + (address - r->address);
}

const uint8_t *Loaded_image::file_bytes(uint64_t address, uint64_t length) const {
  uint64_t room;
  const uint8_t *p = file_bytes(address, &room);
  // room is set only when p is not null, so p must be tested first.
  return p && length <= room ? p : nullptr;
}

bool Loaded_image::zero_filled(uint64_t address) const {
  // False also beyond the image's end, so false alone does not mean that file bytes lie there.
  return address < image_size && !run_at(address);
}

int64_t Loaded_image::file_offset(uint64_t address) const {
  const Run *r = run_at(address);
  return r ? static_cast<int64_t>(r->file_offset + (address - r->address)) : -1;
}

// Runs are sorted by address, not by file offset, so this searches them in turn; if two share file
// bytes, the lower address is returned.
int64_t Loaded_image::address_of(uint64_t offset) const {
  for (const Run &r : runs)
    if (offset >= r.file_offset && offset - r.file_offset < r.size)
      return static_cast<int64_t>(r.address + (offset - r.file_offset));
  return -1;
}

void Loaded_image::copy_to(uint8_t *memory, bool release_file) const {
  for (const Run &r : runs)
    for (uint64_t at = 0; at < r.size; at += unpack_piece_size) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(unpack_piece_size, r.size - at));
      memcpy(memory + r.address + at, file + r.file_offset + at, n);
      if (release_file)
        release_pages(file + r.file_offset + at, n);
    }
}

}  // namespace bootimage

#include "bootimage/string_scan.h"

#include <string.h>

#include <algorithm>
#include <numeric>

namespace bootimage {

std::vector<String_scan> scan_strings(const Loaded_image &image,
                                      const std::vector<uint64_t> &addresses, uint64_t *searched) {
  uint64_t work = 0;
  std::vector<String_scan> out(addresses.size());
  std::vector<size_t> order(addresses.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return addresses[a] < addresses[b]; });

  // What the last search found: from searched_from, the first NUL at nul
  // (or none up to searched_end, the end of that piece of file data).
  uint64_t searched_from = 0, searched_end = 0, nul = 0;
  bool done_once = false, found = false;
  for (size_t i : order) {
    uint64_t a = addresses[i];
    String_scan &s = out[i];
    if (!image.inside(a, 1)) {
      s.problem = "lies outside the loaded image";
      continue;
    }
    uint64_t room = 0;
    const uint8_t *p = image.file_bytes(a, &room);
    if (!p) {  // zero-filled memory: an empty string
      s.readable = true;
      continue;
    }
    bool reuse = done_once && a >= searched_from && a < searched_end && searched_end == a + room &&
                 (!found || nul >= a);
    if (!reuse) {
      const void *hit = memchr(p, 0, room);
      done_once = true;
      searched_from = a;
      searched_end = a + room;
      found = hit != nullptr;
      if (found)
        nul = a + static_cast<uint64_t>(static_cast<const uint8_t *>(hit) - p);
      work += found ? nul - a + 1 : room;
    }
    if (found) {
      s.readable = true;
      s.text = std::string_view(reinterpret_cast<const char *>(p), nul - a);
    } else if (image.zero_filled(a + room)) {  // ends with its piece of file data
      s.readable = true;
      s.text = std::string_view(reinterpret_cast<const char *>(p), room);
    } else {
      s.problem = "has no terminating NUL inside the image's data";
    }
  }
  if (searched)
    *searched = work;
  return out;
}

}  // namespace bootimage

/*
 * Answers the image link layer's queries from one shared state that tests fill in.
 */
#include "fakes/fake_image.h"

namespace Fake {
Image_state &Image_state::get() {
  static Image_state state;
  return state;
}
}  // namespace Fake

namespace Image {
uintptr_t image_base() { return Fake::Image_state::get().base; }
uint8_t *image_info_block() { return Fake::Image_state::get().info_block; }
uint64_t image_size() {
  const Fake::Image_state &s = Fake::Image_state::get();
  // One less than the distance to 2^64, so that base plus size does not wrap to 0.
  return s.size ? s.size : ~uint64_t(0) - s.base;
}
uint64_t sections_size() { return Fake::Image_state::get().sections_size; }
Constructor_table constructor_table(unsigned index) {
  auto &t = Fake::Image_state::get().tables[index];
  return {t.data(), t.data() + t.size()};
}
}  // namespace Image

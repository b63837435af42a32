#include "boot_modules/image_state.h"

#include <gtest/gtest.h>

#include "fakes/loader_state.h"

namespace {

// The unpacked marks belong to the header they were made under: a header
// taken anew starts with none, whatever the index.
TEST(Image_state, UnpackedMarksBelongToTheAdoptedHeader) {
  Fake::Loader_state_reset state;
  alignas(8) uint8_t first[64] = {}, second[64] = {};
  adopt_module_header(first);
  EXPECT_EQ(mod_header, first);
  EXPECT_EQ(modinfo_end, 0u);

  const unsigned marked[] = {0, 3, Boot_image::max_placed_modules - 1};
  for (unsigned i : marked)
    mark_module_unpacked(i);
  // Beyond the sorter's capacity nothing is marked, and nothing is read.
  mark_module_unpacked(Boot_image::max_placed_modules);
  for (unsigned i = 0; i <= Boot_image::max_placed_modules; ++i) {
    bool expected = i == 0 || i == 3 || i == Boot_image::max_placed_modules - 1;
    EXPECT_EQ(module_is_unpacked(i), expected) << i;
  }

  modinfo_end = 0x1234;
  adopt_module_header(second);
  EXPECT_EQ(mod_header, second);
  EXPECT_EQ(modinfo_end, 0u);
  for (unsigned i : marked)
    EXPECT_FALSE(module_is_unpacked(i)) << i;

  mark_module_unpacked(5);
  forget_image_state();
  EXPECT_EQ(mod_header, nullptr);
  EXPECT_FALSE(module_is_unpacked(5));
}

}  // namespace

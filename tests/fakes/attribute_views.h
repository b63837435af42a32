// Attribute records (of a store or of a block read from an image) as a list,
// so that tests can count them, index them and compare them with a table.
#pragma once

#include <vector>

#include "bootimage/attribute_store.h"

namespace Fake {

template <class Records> std::vector<bootimage::Attribute_view> attribute_views(const Records &r) {
  return {r.begin(), r.end()};
}

}  // namespace Fake

// Runs one table of static constructors, skipping null entries.
#pragma once

#include "hw/image.h"

namespace rt {

void run_constructors(Image::Constructor const *begin, Image::Constructor const *end);

}  // namespace rt

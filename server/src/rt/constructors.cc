// Runs a linker-provided table of static constructors.
#include "rt/constructors.h"

namespace rt {

void run_constructors(Image::Constructor const *begin, Image::Constructor const *end) {
  for (Image::Constructor const *entry = begin; entry < end; ++entry) {
    if (*entry)
      (*entry)();
  }
}

}  // namespace rt

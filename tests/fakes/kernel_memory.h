// Kernel info pages that tests keep in ordinary memory. The loader bounds
// every access to such a page by the loaded kernel's memory (the Kern regions
// of regions_list), so a test declares its pages to be that memory.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <initializer_list>
#include <string>

#include "fakes/elf_writer.h"
#include "region.h"

namespace Fake {

// A fresh regions_list holding one Kern region over each page.
inline void hold_as_kernel(std::initializer_list<const Bytes *> pages) {
  init_regions_list();
  for (const Bytes *page : pages)
    regions_list.add(Region::start_size(reinterpret_cast<uintptr_t>(page->data()), page->size(),
                                        ".kernel", Region::Kern));
}

// An address as the loader prints it with %p (the page in its messages).
inline std::string address_text(const void *p) {
  char text[32];
  snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return text;
}

}  // namespace Fake

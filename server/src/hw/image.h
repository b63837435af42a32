// What the link step knows about the loader image: where it runs, its info
// block and its constructor tables. The target implementation reads linker
// symbols (server/src/uefi/image_target.cc); the host build links the fake in
// tests/fakes/fake_image.cc, which tests point at an image in simulated RAM.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace Image {

// Run-time address of the loader image's first byte.
uintptr_t image_base();

// The 96-byte image info block inside the loader's initialised data.
uint8_t *image_info_block();

// Bytes of the loaded image from image_base(): everything the loader owns of
// it, the module area that the image tool appends included. 0 when unknown.
uint64_t image_size();

using Constructor = void (*)();
struct Constructor_table {
  Constructor const *begin;
  Constructor const *end;
};

// The linker-provided constructor tables, run in index order.
constexpr unsigned constructor_table_count = 3;
Constructor_table constructor_table(unsigned index);

}  // namespace Image

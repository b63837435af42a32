// What the link step and the firmware know about the loader image: where it
// runs, how far the firmware loaded it, how far its own sections reach, its
// info block and its constructor tables. The target implementation reads
// linker symbols and the firmware's loaded image protocol
// (server/src/uefi/image_target.cc); the host build links the fake in
// tests/fakes/fake_image.cc, whose Fake::Image_state a test (or a simulated
// board) sets: base, size, sections_size, info_block.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace Image {

// Run-time address of the loader image's first byte.
uintptr_t image_base();

// The 96-byte image info block inside the loader's initialised data.
uint8_t *image_info_block();

// Bytes of the loaded image from image_base(), as the firmware reports them
// (the loaded image protocol's ImageSize): everything the loader owns of it,
// the module area that the image tool appends included. 0 when the firmware
// gives no size or places the image elsewhere than image_base().
uint64_t image_size();

// Bytes from image_base() that the loader's own sections take as linked
// (code, data, zero-initialised data): the image info block's loader end
// must not lie below image_base() + sections_size(). 0 when unknown.
uint64_t sections_size();

using Constructor = void (*)();
struct Constructor_table {
  Constructor const *begin;
  Constructor const *end;
};

// The linker-provided constructor tables, run in index order.
constexpr unsigned constructor_table_count = 3;
Constructor_table constructor_table(unsigned index);

}  // namespace Image

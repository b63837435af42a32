// What the loader knows about its image: where the module information
// header lies, where its strings end, and which modules have been unpacked.
// This file owns that state; the module information check at start sets it,
// the provider and placement read it and mark unpacked modules.
#pragma once

#include <stdint.h>

#include "address.h"
#include "boot_modules/image_format.h"

// The module information header inside the image; null until the check at
// start has located it.
extern uint8_t *mod_header;
// Just past the NUL of the module information string that ends highest in
// memory; 0 until the check at start has measured it.
extern uint64_t modinfo_end;

// Takes header as the module information header, with no strings measured
// and nothing unpacked yet.
void adopt_module_header(uint8_t *header);
// Sets modinfo_end from the header's and every record's strings (which the
// check at start has found inside the image).
void measure_module_strings();
// Back to the state before the check at start.
void forget_image_state();

// The header as the loader reads it: offsets come back as addresses.
inline Boot_image::Header_view module_header_view() {
  return Boot_image::Header_view(mod_header, to_address(mod_header));
}
// Record index (header order); the index is not checked.
uint8_t *module_record(unsigned index);
inline uint64_t module_record_address(unsigned index) { return to_address(module_record(index)); }
Boot_image::Record_view module_record_view(unsigned index);
// Moves the record's start to target, where its bytes now are.
void move_module_record(unsigned index, uint64_t target);

// Unpacked modules are plain from then on: their record's
// size_uncompressed bytes at the record's start.
bool module_is_unpacked(unsigned index);
void mark_module_unpacked(unsigned index);

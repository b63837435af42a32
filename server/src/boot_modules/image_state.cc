#include "boot_modules/image_state.h"

#include "rt/string.h"

using namespace Boot_image;

uint8_t *mod_header;
uint64_t modinfo_end;

namespace {

bool unpacked[max_placed_modules];

void include_string(uint64_t addr) {
  uint64_t end = addr + rt::strlen(to_pointer<const char>(addr)) + 1;
  if (end > modinfo_end)
    modinfo_end = end;
}

}  // namespace

void adopt_module_header(uint8_t *header) {
  forget_image_state();
  mod_header = header;
}

void measure_module_strings() {
  modinfo_end = 0;
  Header_view h = module_header_view();
  include_string(h.cmdline());
  uint32_t count = static_cast<uint32_t>(h.module_count());
  for (uint32_t i = 0; i < count; ++i) {
    Record_view r = module_record_view(i);
    for (Le::Field field : record_string_fields)
      include_string(r.field_address(field));
  }
}

void forget_image_state() {
  mod_header = nullptr;
  modinfo_end = 0;
  for (bool &u : unpacked)
    u = false;
}

uint8_t *module_record(unsigned index) { return to_pointer(module_header_view().record(index)); }

Record_view module_record_view(unsigned index) {
  uint8_t *rec = module_record(index);
  return Record_view(rec, to_address(rec));
}

void move_module_record(unsigned index, uint64_t target) {
  Le::store(module_record(index), Modinfo_record::start_offset,
            module_record_view(index).start_offset_for(target));
}

bool module_is_unpacked(unsigned index) { return index < max_placed_modules && unpacked[index]; }

void mark_module_unpacked(unsigned index) {
  if (index < max_placed_modules)
    unpacked[index] = true;
}

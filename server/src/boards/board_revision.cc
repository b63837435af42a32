/*
 * Splits a board revision code into memory size, model, revision and SoC, and prints them. Bit 23
 * chooses between two layouts: when set, the fields are cut out of the code by shifts and masks;
 * when clear, the whole code is an index into a table of old boards. Both table lookups are
 * bounds-checked and fall back to an "Unknown" entry. The printing code takes its size from the
 * same function that the memory map set-up uses, so the two agree.
 */
#include "boards/board_revision.h"

#include "uefi/output.h"

namespace {

constexpr uint32_t new_layout_bit = 1u << 23;

const char *const soc_names[] = {"BCM2835", "BCM2836", "BCM2837", "BCM2711", "BCM2712"};

// clang-format off
const char *const model_names[] = {
    "A",      "B",    "A+",      "B+",   "2B",     "Alpha",    "CM1",    "Unknown",
    "3B",     "Zero", "CM3",     "Unknown", "Zero W", "3B+",  "3A+",    "Internal use only",
    "CM3+",   "4B",   "Zero 2 W", "Pi 400", "CM4",  "CM4S",     "Internal use only", "5",
};
// clang-format on

struct Old_model {
  const char *name;
  uint8_t revision;  // major in the high, minor in the low four bits
  uint8_t memory_class;
};

// Indexed by the full code, so the order and the repeated entries matter. Code 0x10 selects entry
// 16: a B+ with revision byte 0x12, printed as 1.2, and memory class 2, which is 512 MB.
const Old_model old_models[] = {
    {"N/A", 0x00, 0}, {"N/A", 0x00, 0}, {"B", 0x10, 1},   {"B", 0x10, 1},  {"B", 0x20, 1},
    {"B", 0x20, 1},   {"B", 0x20, 1},   {"A", 0x20, 1},   {"A", 0x20, 1},  {"A", 0x20, 1},
    {"N/A", 0x00, 0}, {"N/A", 0x00, 0}, {"N/A", 0x00, 0}, {"B", 0x20, 2},  {"B", 0x20, 2},
    {"B", 0x20, 2},   {"B+", 0x12, 2},  {"CM1", 0x10, 2}, {"A+", 0x11, 1}, {"B+", 0x12, 2},
    {"CM1", 0x10, 2}, {"A+", 0x11, 1},
};
constexpr Old_model unknown_old_model = {"Unknown", 0x00, 0};

template <typename T, unsigned N> constexpr unsigned count_of(T (&)[N]) { return N; }

const Old_model &old_model(uint32_t code) {
  return code < count_of(old_models) ? old_models[code] : unknown_old_model;
}

const char *name_or_unknown(const char *const *names, unsigned count, unsigned index) {
  return index < count ? names[index] : "Unknown";
}

const char *bit_text(uint32_t code, unsigned bit, const char *set, const char *clear) {
  return (code >> bit) & 1 ? set : clear;
}

}  // namespace

unsigned board_memory_mb(uint32_t code) {
  if (code & new_layout_bit) {
    // Bits 20 to 22 count doublings of 256 MB: 4 gives 4096 and 5 gives 8192. The values 6 and 7
    // fall back to 256.
    unsigned size_code = (code >> 20) & 7;
    return size_code <= 5 ? 256u << size_code : 256u;
  }
  // Class 0, used for the "N/A" and unknown entries, also gives 256.
  return old_model(code).memory_class == 2 ? 512 : 256;
}

void print_board_lines(uint32_t code) {
  if (code & new_layout_bit) {
    // For example, 0xc03111 has size code 4, SoC index 3 and model index 0x11, and prints as Model
    // 4B, Rev 1.1, 4096MB, SoC BCM2711.
    rt::printf("  Raspberry Pi Model %s, Rev 1.%d, %dMB, SoC %s [%x]\n",
               name_or_unknown(model_names, count_of(model_names), (code >> 4) & 0xff), code & 0xf,
               board_memory_mb(code),
               name_or_unknown(soc_names, count_of(soc_names), (code >> 12) & 0xf), code);
    rt::printf("  Warranty %s, OTP reading %s, OTP programming %s, Overvoltage %s\n",
               bit_text(code, 25, "voided", "intact"), bit_text(code, 29, "disallowed", "allowed"),
               bit_text(code, 30, "disallowed", "allowed"),
               bit_text(code, 31, "disallowed", "allowed"));
    return;
  }
  const Old_model &m = old_model(code);
  rt::printf("  Raspberry Model 1 %s, Rev %d.%d, %dMB\n", m.name, m.revision >> 4, m.revision & 0xf,
             board_memory_mb(code));
}

// The VideoCore mailbox as the ARM side sees it: its registers (offsets
// from the peripheral base), the status bits, the property channel, the
// answer code and the property tags this system asks for. The loader's
// mailbox call, the host's mailbox model and the test kernel's own query
// share it, so it uses nothing but the compiler's own headers.
#pragma once

#include <stdint.h>

namespace Mailbox_registers {

constexpr uint64_t block = 0xb880, block_size = 0x40;
constexpr uint64_t read = block + 0x00;
constexpr uint64_t status = block + 0x18;
constexpr uint64_t write = block + 0x20;

constexpr uint32_t status_empty = 1u << 30;  // nothing to read
constexpr uint32_t status_full = 1u << 31;   // no room to write
constexpr uint32_t channel_property = 8;     // ARM to VideoCore
constexpr uint32_t answer_success = 0x80000000;

constexpr uint32_t tag_arm_memory = 0x00010005;
constexpr uint32_t tag_board_revision = 0x00010002;

}  // namespace Mailbox_registers

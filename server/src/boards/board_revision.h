// Decoding the Raspberry Pi board revision code that the VideoCore firmware
// reports.
#pragma once

#include <stdint.h>

// The board's memory size in MB.
unsigned board_memory_mb(uint32_t revision);

// The board lines: model, revision, memory and SoC, and for the new layout
// the warranty and OTP line.
void print_board_lines(uint32_t revision);

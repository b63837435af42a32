// A debug build's record of what the firmware leaves the loader: the UEFI
// memory map, the stack pointer and the loaded image's place. Built in only
// with BOOT_PRINT_FIRMWARE_MAP (scripts/record-board-maps.sh), so that the
// image tool's board models can hold the same data as the boards.
#pragma once

void print_firmware_map();

// The zstd decoder's workspace in the loader: firmware pages, taken before
// anything is placed, so that the firmware's memory map shows them in use
// and reserve_firmware_memory keeps every image and module off them; they
// go back to the kernel as free memory with the firmware's memory at the
// hand-off. The loader file thus carries no room for the context.
#pragma once

// Takes the pages unless a workspace is already there; a firmware without
// them is fatal ("No memory for the zstd decoder...").
void take_zstd_workspace();

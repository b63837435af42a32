// Firmware that keeps free memory non-executable (EDK2 does) faults on the
// kernel's first instruction unless the pages the loader put programs into
// are claimed from it as loader code first.
#pragma once

#include <stdint.h>

// Claims the pages from the one holding first to the one holding last as
// loader code; false when there is no firmware or it refuses (pages that
// it uses itself, for example).
bool claim_code_pages(uint64_t first, uint64_t last);

// Filling the kernel info page once the modules have their places: the
// memory map, the entry points, the module information block and the
// platform name.
#pragma once

#include "boot_modules/mbi.h"
#include "kip.h"

class Region_list;

void init_kip(q9_kernel_info_t *q9i, boot_info_t *boot_info, q9util_q9mod_info *mbi,
              Region_list *ram, Region_list *regions);

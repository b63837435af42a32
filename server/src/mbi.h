// The module information block handed to the root task.
#pragma once

// Gives every ".Module" region sub-type 7 and merges neighbouring ones.
void mark_module_regions();

// The device tree UEFI firmware publishes for the operating system: an entry
// of the system table's configuration table under the device tree GUID.
#pragma once

#include <stdint.h>

// The tree's address, or 0 when the firmware publishes none (for example
// because it describes the machine through ACPI) or there is no firmware.
uint64_t uefi_device_tree_address();

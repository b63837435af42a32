// gnu-efi's definitions, for C++.
#pragma once

extern "C" {
#include <efi.h>
#include <efilib.h>
}

// Internal consistency checks, reported through assert_fail with the source
// named as pkg/bootstrap/<path without extension> (BOOT_SOURCE, set per file
// by the build).
#pragma once

#include "panic.h"

#ifndef BOOT_SOURCE
#define BOOT_SOURCE "pkg/bootstrap/unknown"
#endif

#define BOOT_ASSERT(expr) \
  ((expr) ? (void)0 : assert_fail(#expr, BOOT_SOURCE, __LINE__, __PRETTY_FUNCTION__))

// For checks whose report must name a fixed line and function text.
#define BOOT_ASSERT_AT(expr, line, function) \
  ((expr) ? (void)0 : assert_fail(#expr, BOOT_SOURCE, line, function))

// For checks whose report names a fixed source as well (the file that held
// them once).
#define BOOT_ASSERT_IN(expr, source, line, function) \
  ((expr) ? (void)0 : assert_fail(#expr, source, line, function))

// Marks a function whose loops the compiler must not replace by calls to
// memcpy, memset and the like: these functions are those calls on the board.
#pragma once

#if defined(__clang__)
#define RT_NO_LIBCALLS \
  __attribute__((no_builtin("memcpy", "memmove", "memset", "memcmp", "strlen", "memchr")))
#elif defined(__GNUC__)
#define RT_NO_LIBCALLS __attribute__((optimize("no-tree-loop-distribute-patterns")))
#else
#define RT_NO_LIBCALLS
#endif

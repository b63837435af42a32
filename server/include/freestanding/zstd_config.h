// Put ahead of every zstd decoder source of the target build (-include).
// The loader has no heap, so zstd's allocation hooks give nothing and name
// no C library allocator: the one context lives in memory the loader hands
// to ZSTD_initStaticDCtx, which allocates nothing. Compile-time checks use
// the C11 keyword rather than a C library's <assert.h>.
#pragma once

#define ZSTD_DEPS_MALLOC
#define ZSTD_malloc(s) ((void)(s), (void *)0)
#define ZSTD_calloc(n, s) ((void)(n), (void)(s), (void *)0)
#define ZSTD_free(p) ((void)(p))

#define XXH_STATIC_ASSERT(c) _Static_assert((c), #c)

// What the decompression libraries' objects reference beyond the C names in
// c_symbols_target.cc. lz4.o carries its stream allocators and zstd its
// legacy-format decoders, which the loader never calls (see decompress.cc):
// reaching the heap functions is a fault. zstd's trace hooks are weak
// references that would otherwise be left to dynamic linking, which the
// loader's self-relocation cannot do; defined here, they say "no tracing".
#include <stddef.h>

#include "panic.h"

extern "C" {

void *malloc(size_t) { panic("malloc called: the loader has no heap"); }
void *calloc(size_t, size_t) { panic("calloc called: the loader has no heap"); }
void free(void *) { panic("free called: the loader has no heap"); }

// ZSTD_TraceCtx is an unsigned long long; 0 leaves the end hook uncalled.
unsigned long long ZSTD_trace_decompress_begin(const void *) { return 0; }
void ZSTD_trace_decompress_end(unsigned long long, const void *) {}

}  // extern "C"

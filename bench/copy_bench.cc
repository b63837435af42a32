// rt::memcpy, rt::memmove and rt::memset against glibc on cache-resident
// (1 KiB, 64 KiB) and memory-bound (64 MiB) buffers. Small sizes are timed
// as a batch of calls on the same buffers, so the figure is per call.
#include "copy_bench.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "rt/string.h"
#include "timing.h"

namespace bench {
namespace {

using Copy_fn = void *(*)(void *, const void *, size_t);
using Fill_fn = void *(*)(void *, int, size_t);

// Through volatile pointers, so that no call is specialised for its size.
Copy_fn volatile rt_memcpy = rt::memcpy, libc_memcpy = ::memcpy;
Copy_fn volatile rt_memmove = rt::memmove, libc_memmove = ::memmove;
Fill_fn volatile rt_memset = rt::memset, libc_memset = ::memset;

enum class Op { Memcpy, Memmove, Memmove_overlap_up, Memmove_overlap_down, Memset };

struct Case {
  Op op;
  const char *placement;
  size_t dst_offset, src_offset;  // from 4 KiB aligned buffers
};

const char *op_name(Op op) {
  switch (op) {
  case Op::Memcpy: return "memcpy";
  case Op::Memmove: return "memmove";
  case Op::Memmove_overlap_up: return "memmove overlap, dst > src";
  case Op::Memmove_overlap_down: return "memmove overlap, dst < src";
  case Op::Memset: return "memset";
  }
  return "?";
}

// Overlapping moves shift by 4 KiB + the offsets, like a module moved by a
// few pages onto its own old place.
constexpr size_t overlap_shift = 4096;

const Case cases[] = {
    {Op::Memcpy, "aligned", 0, 0},
    {Op::Memcpy, "dst+3 src+1", 3, 1},
    {Op::Memcpy, "dst+5 src+5", 5, 5},
    {Op::Memmove, "aligned", 0, 0},
    {Op::Memmove, "dst+3 src+1", 3, 1},
    {Op::Memmove_overlap_up, "aligned", 0, 0},
    {Op::Memmove_overlap_up, "dst+3 src+1", 3, 1},
    {Op::Memmove_overlap_down, "aligned", 0, 0},
    {Op::Memset, "aligned", 0, 0},
    {Op::Memset, "dst+3", 3, 0},
};

const size_t sizes[] = {1024, 64 * 1024, 64 * 1024 * 1024};

struct Buffers {
  explicit Buffers(size_t size) : bytes(size + 2 * overlap_shift) {
    a = static_cast<unsigned char *>(aligned_alloc(4096, bytes));
    b = static_cast<unsigned char *>(aligned_alloc(4096, bytes));
    // Touch every page now so that page faults stay out of the timings.
    for (size_t i = 0; i < bytes; ++i) {
      a[i] = static_cast<unsigned char>(i * 7);
      b[i] = static_cast<unsigned char>(i * 13);
    }
  }
  ~Buffers() {
    free(a);
    free(b);
  }
  size_t bytes;
  unsigned char *a, *b;
};

// One timed unit: calls the routine `calls` times.
void run(const Case &c, Buffers &buf, size_t size, unsigned calls, Copy_fn copy_fn, Copy_fn move_fn,
         Fill_fn fill_fn) {
  unsigned char *a = buf.a, *b = buf.b;
  for (unsigned i = 0; i < calls; ++i) {
    switch (c.op) {
    case Op::Memcpy: copy_fn(b + c.dst_offset, a + c.src_offset, size); break;
    case Op::Memmove: move_fn(b + c.dst_offset, a + c.src_offset, size); break;
    case Op::Memmove_overlap_up:
      move_fn(a + overlap_shift + c.dst_offset, a + c.src_offset, size);
      break;
    case Op::Memmove_overlap_down:
      move_fn(a + c.dst_offset, a + overlap_shift + c.src_offset, size);
      break;
    case Op::Memset: fill_fn(b + c.dst_offset, static_cast<int>(i & 0xff), size); break;
    }
    clobber();
  }
}

}  // namespace

void run_copy_group(unsigned reps) {
  print_group("2. Copy routines: rt:: against the host C library", reps);
  printf("  %-28s %-8s %-12s %11s %11s %10s %7s\n", "routine", "size", "placement", "rt::", "libc",
         "rt:: rate", "ratio");
  for (size_t size : sizes) {
    Buffers buf(size);
    // About 16 MiB of work per timed unit, at least one call.
    unsigned calls = size >= (16u << 20) ? 1 : static_cast<unsigned>((16u << 20) / size);
    for (const Case &c : cases) {
      Pair_times t = median_pair(
          reps, [&] { run(c, buf, size, calls, rt_memcpy, rt_memmove, rt_memset); },
          [&] { run(c, buf, size, calls, libc_memcpy, libc_memmove, libc_memset); });
      double ours = t.ours / calls, limit = t.limit / calls;
      printf("  %-28s %-8s %-12s %11s %11s %10s %7.2f\n", op_name(c.op), format_size(size).c_str(),
             c.placement, format_time(ours).c_str(), format_time(limit).c_str(),
             format_rate(static_cast<double>(size), ours).c_str(), t.ratio());
    }
  }
}

}  // namespace bench

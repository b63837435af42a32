// The exit-time registration list. The loader never exits normally, so the
// functions are only recorded; a fixed list needs no heap.
#include "rt/stdlib.h"

namespace rt {
namespace {

constexpr unsigned atexit_capacity = 64;
void (*atexit_list[atexit_capacity])();
unsigned atexit_used;

}  // namespace

int atexit(void (*fn)()) {
  if (atexit_used == atexit_capacity)
    return -1;
  atexit_list[atexit_used++] = fn;
  return 0;
}

unsigned atexit_count() { return atexit_used; }

}  // namespace rt

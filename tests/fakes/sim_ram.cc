/*
 * Backs a range of physical addresses with host memory at the same numeric addresses, so ptr is a
 * range check and a cast.
 */
#include "fakes/sim_ram.h"

#include <sys/mman.h>

#include <stdexcept>
#include <string>

namespace Fake {

Sim_ram::Sim_ram(uint64_t base, uint64_t size) : _base(base), _size(size) {
  void *p = mmap(reinterpret_cast<void *>(base), size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
  // A kernel that does not know MAP_FIXED_NOREPLACE takes base as a hint and may map elsewhere.
  if (p == MAP_FAILED || p != reinterpret_cast<void *>(base)) {
    if (p != MAP_FAILED)
      munmap(p, size);
    throw std::runtime_error("cannot map simulated RAM at 0x" + std::to_string(base) + " (size " +
                             std::to_string(size) + ")");
  }
}

Sim_ram::~Sim_ram() { munmap(reinterpret_cast<void *>(_base), _size); }

uint8_t *Sim_ram::ptr(uint64_t addr) const {
  // Checks addr alone; end() is already outside.
  if (addr < _base || addr >= _base + _size)
    throw std::out_of_range("address outside simulated RAM");
  return reinterpret_cast<uint8_t *>(addr);
}

}  // namespace Fake

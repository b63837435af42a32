/*
 * Maps a fixed address range on construction, hands out bounds-checked pointers into it and unmaps
 * it on destruction.
 */
#include "fakes/sim_ram.h"

#include <sys/mman.h>

#include <stdexcept>
#include <string>

#include "address.h"

namespace Fake {

Sim_ram::Sim_ram(uint64_t base, uint64_t size) : _base(base), _size(size) {
  void *at = to_pointer<void>(base);
  void *p = mmap(at, size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
  // Kernels that do not know MAP_FIXED_NOREPLACE take the address as a mere hint, so a mapping
  // that landed elsewhere counts as failure too.
  if (p == MAP_FAILED || p != at) {
    // The destructor does not run after a throwing constructor.
    if (p != MAP_FAILED)
      munmap(p, size);
    throw std::runtime_error("cannot map simulated RAM at 0x" + std::to_string(base) + " (size " +
                             std::to_string(size) + ")");
  }
}

Sim_ram::~Sim_ram() { munmap(to_pointer<void>(_base), _size); }

uint8_t *Sim_ram::ptr(uint64_t addr) const {
  if (addr < _base || addr >= _base + _size)
    throw std::out_of_range("address outside simulated RAM");
  return to_pointer(addr);
}

}  // namespace Fake

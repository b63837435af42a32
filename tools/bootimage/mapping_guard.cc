#include "bootimage/mapping_guard.h"

#include <signal.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "bootimage/error.h"

namespace bootimage {

namespace {

// A fixed table: the handler must not take locks or allocate. A slot is
// taken by setting in_use, then its range is published; the handler only
// reads ranges.
struct Slot {
  std::atomic<bool> in_use{false};
  std::atomic<uintptr_t> begin{0}, end{0};
  std::atomic<bool> shrank{false};
};
constexpr int slot_count = 1024;
Slot slots[slot_count];
uintptr_t page_size = 4096;
struct sigaction previous_action;

// Not a guarded mapping: what would have happened without this handler.
void pass_on(int sig, siginfo_t *info, void *context) {
  if (previous_action.sa_flags & SA_SIGINFO) {
    if (previous_action.sa_sigaction) {
      previous_action.sa_sigaction(sig, info, context);
      return;
    }
  } else if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
    previous_action.sa_handler(sig);
    return;
  }
  // Returning re-runs the faulting access, which now ends the process.
  signal(sig, SIG_DFL);
}

void on_sigbus(int sig, siginfo_t *info, void *context) {
  uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Slot &s : slots) {
    uintptr_t begin = s.begin.load(std::memory_order_acquire);
    uintptr_t end = s.end.load(std::memory_order_acquire);
    if (!begin || address < begin || address >= end)
      continue;
    // The rest of the mapping from the lost page on reads as zeros.
    uintptr_t page = address & ~(page_size - 1);
    if (mmap(reinterpret_cast<void *>(page), end - page, PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
      break;
    s.shrank.store(true, std::memory_order_release);
    return;
  }
  pass_on(sig, info, context);
}

void install_handler() {
  page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  struct sigaction a {};
  a.sa_sigaction = on_sigbus;
  a.sa_flags = SA_SIGINFO;
  sigemptyset(&a.sa_mask);
  sigaction(SIGBUS, &a, &previous_action);
}

}  // namespace

Mapping_guard::Mapping_guard(const void *begin, size_t size) : slot(-1) {
  static std::once_flag installed;
  std::call_once(installed, install_handler);
  for (int i = 0; i < slot_count && slot < 0; ++i) {
    bool free = false;
    if (slots[i].in_use.compare_exchange_strong(free, true))
      slot = i;
  }
  if (slot < 0)
    throw Error("too many files mapped at once");
  Slot &s = slots[slot];
  s.shrank.store(false);
  uintptr_t b = reinterpret_cast<uintptr_t>(begin);
  s.end.store(b + size, std::memory_order_release);
  s.begin.store(b, std::memory_order_release);
}

Mapping_guard::~Mapping_guard() {
  Slot &s = slots[slot];
  s.begin.store(0, std::memory_order_release);
  s.end.store(0, std::memory_order_release);
  s.in_use.store(false, std::memory_order_release);
}

bool Mapping_guard::shrank() const { return slots[slot].shrank.load(std::memory_order_acquire); }

}  // namespace bootimage

// The test kernel: entered by the loader, it checks everything it can know
// about the hand-off, one line per check, prints a verdict and ends the
// emulator run with a semihosting exit: 0 when every check passed, 1 when
// one failed, 3 on an unexpected exception.

#include "handoff.h"
#include "kip_layout.h"
#include "le.h"
#include "print.h"
#include "report.h"
#include "semihosting.h"
#include "sysreg.h"
#include "uart.h"

namespace kernel {
namespace {

constexpr unsigned exit_failed = 1;
constexpr unsigned exit_exception = 3;

Handoff handoff;

}  // namespace

extern "C" [[noreturn]] void kernel_main() {
  bool a76 = cpu_is_cortex_a76();
  // That board's console is wherever the loader told the kernel it is.
  if (a76)
    guest::uart_use_pl011(guest::load_u64(kernel_options_page, OPT_UART + 20));
  else
    guest::uart_select_for_cpu();
  uint64_t sctlr = guest::read_sctlr();
  guest::print("\ntest kernel: entered at EL%u, MMU %s, D-cache %s, I-cache %s, UART %lx\n",
               guest::current_el(), (sctlr & 1) ? "on" : "off", (sctlr & 4) ? "on" : "off",
               (sctlr & (1u << 12)) ? "on" : "off", guest::uart_base());

  Handoff &h = handoff;
  h.kip = kip_page;
  h.options = kernel_options_page;
  if (!a76) {
    h.board_ok = check(query_board(h.board), "board: the mailbox answers RAM and revision queries");
    if (h.board_ok)
      note("board revision %x (%u MB), ARM RAM %x + %x", h.board.revision, h.board.revision_mb,
           h.board.ram_base, h.board.ram_size);
  }

  check_entry_state();
  check_kip_kept(h);
  read_descriptors(h.kip, h.descriptors);
  if (a76)
    assume_descriptor_ram(h);
  find_mbi(h);
  if (a76)
    h.board_ok = learn_board_from_tree(h);
  h.words = read_test_words(h.cmdline);
  h.expected_ram = bounded_ram(h.board.physical, h.words.maxmem_bytes);
  if (h.words.has_ram) {
    h.expected_ram.count = 1;
    h.expected_ram.range[0] = Range{h.words.ram_first, h.words.ram_last};
  }
  check_options(h);
  check_kip_filled(h);
  check_memory(h);
  check_tree_reserved(h);
  check_modules(h);
  check_programs(h);

  unsigned failed = checks_failed();
  if (failed == 0) {
    guest::print("test kernel verdict: PASS (%u checks)\n", checks_run());
    guest::semihosting_exit(0);
  }
  guest::print("test kernel verdict: FAIL (%u of %u checks failed)\n", failed, checks_run());
  guest::semihosting_exit(exit_failed);
}

extern "C" [[noreturn]] void unexpected_exception(unsigned vector) {
  // Without semihosting the exit itself traps: report only once.
  static bool reported;
  if (reported)
    for (;;)
      asm volatile("wfe");
  reported = true;
  uint64_t esr, elr, far;
  if (guest::current_el() == 3) {
    esr = GUEST_READ_SYSREG(esr_el3);
    elr = GUEST_READ_SYSREG(elr_el3);
    far = GUEST_READ_SYSREG(far_el3);
  } else if (guest::current_el() == 2) {
    esr = GUEST_READ_SYSREG(esr_el2);
    elr = GUEST_READ_SYSREG(elr_el2);
    far = GUEST_READ_SYSREG(far_el2);
  } else {
    esr = GUEST_READ_SYSREG(esr_el1);
    elr = GUEST_READ_SYSREG(elr_el1);
    far = GUEST_READ_SYSREG(far_el1);
  }
  guest::print("\ntest kernel: unexpected exception, vector %u, ESR %lx, ELR %lx, FAR %lx\n",
               vector, esr, elr, far);
  guest::print("test kernel verdict: FAIL (exception after %u checks)\n", checks_run());
  guest::semihosting_exit(exit_exception);
}

}  // namespace kernel

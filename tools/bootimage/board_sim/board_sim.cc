/*
 * Runs the loader's start-up code inside this process against models of the firmware, CPU, UART
 * and VideoCore, and reports how the boot ended. simulate_boot checks the image, maps the board's
 * RAM, copies the image in, sets up the models and calls the loader. The loader ends by throwing,
 * or by returning, and each ending becomes a verdict. Only then do the helpers read the console
 * text and the structures the loader left in RAM. The loader's globals and the host memory offset
 * are shared state, so boots cannot overlap, and the RAM must stay mapped until collect_placement
 * has finished.
 */
#include "bootimage/board_sim/board_sim.h"

#include <string.h>

#include <memory>
#include <stdexcept>

#include "ARCH-arm64/platform.h"
#include "boot_modules/header.h"
#include "boot_modules/mbi.h"
#include "bootimage/error.h"
#include "bootimage/image_reader.h"
#include "bootimage/loaded_image.h"
#include "bootimage/pe_image.h"
#include "fakes/fake_firmware.h"
#include "fakes/fake_image.h"
#include "fakes/fake_machine.h"
#include "fakes/fake_pl011.h"
#include "fakes/fake_uart_16550.h"
#include "fakes/fake_videocore.h"
#include "fakes/loader_state.h"
#include "fakes/sim_ram.h"
#include "kip.h"
#include "le_bytes.h"
#include "measured_boot.h"
#include "region.h"
#include "startup.h"
#include "uefi/efi_support.h"
#include "uefi/output.h"
#include "written_ranges.h"

// The loader's own entry point, linked into this program and called like a plain function.
extern "C" EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE *system_table);

namespace board_sim {
namespace {

constexpr uint64_t page = 4096;
// Where the board's address 0 lies in the host: above the sanitizers'
// shadow memory, below the host's own program and libraries.
constexpr uintptr_t board_memory_offset = 0x300000000000;
// The pages the firmware lends (the map buffer, the mailbox's message, the
// zstd decoder's context, 96 KiB): taken from the free memory just below
// the image, as U-Boot allocates from the top.
constexpr uint64_t lent_pages = 0x40000;
// Both prompts are matched against what the loader sends to the UART, so this one keeps the
// carriage return that without_cr later drops from the collected console.
const char reboot_prompt[] = "Key press reboots...\e[m\r\n";
const char wait_prompt[] = "waiting for key input to continue...";

// The UEFI configuration table entry of a flattened device tree.
const EFI_GUID fdt_table_guid = {
    0xb1b621d5, 0xf19c, 0x41a5, {0x83, 0x0b, 0xd9, 0x15, 0x2c, 0x69, 0xaa, 0xe0}};

// Thrown by the machine's entry handler where the loader would jump to the kernel. Throwing
// unwinds the loader's frames back to simulate_boot, so no kernel code runs.
struct Kernel_entered {
  uint64_t entry;
};

// The board's physical addresses moved to board_memory_offset while a boot runs.
struct Memory_offset_scope {
  // A global offset, hence one boot at a time. The destructor puts zero back on every way out of
  // simulate_boot, early returns and exceptions included.
  Memory_offset_scope() { host_memory_offset = board_memory_offset; }
  ~Memory_offset_scope() { host_memory_offset = 0; }
};

// The board's RAM, mapped where the board has it.
class Board_ram {
public:
  // Mapping can throw; simulate_boot turns that into a reason in the result.
  explicit Board_ram(const Board &board) {
    for (const Memory_range &r : board.ram)
      ranges.push_back(std::make_unique<Fake::Sim_ram>(r.base, r.size));
  }
  bool holds(uint64_t address, uint64_t length) const {
    for (const auto &r : ranges)
      if (address >= r->base() && length <= r->end() - address)
        return true;
    return false;
  }

private:
  std::vector<std::unique_ptr<Fake::Sim_ram>> ranges;
};

// Reads a NUL-terminated string byte by byte from a board address. Text longer than max is cut
// there without notice.
std::string text_at(const Board_ram &ram, uint64_t address, size_t max = 256) {
  std::string s;
  while (s.size() < max && ram.holds(address, 1) && *to_pointer<char>(address))
    s.push_back(*to_pointer<char>(address++));
  return s;
}

const char *region_type(uint8_t type) {
  static const char *const names[] = {"gap",  "kernel", "zorbin", "boot",
                                      "root", "arch",   "ram",    "info"};
  // The type is an index into the table, so the order of the names must follow the loader's region
  // type values; 8 and above give "?".
  return type < sizeof names / sizeof *names ? names[type] : "?";
}

const char *descriptor_type(uint64_t type) {
  switch (type) {
  case Mem_desc_ram: return "ram";
  case Mem_desc_kernel: return "kernel";
  case Mem_desc_zorbin: return "zorbin";
  case Mem_desc_info: return "info";
  case Mem_desc_root: return "root";
  case Mem_desc_arch: return "arch";
  default: return "?";
  }
}

// The kernel info page among what the loader wrote for the kernel.
uint64_t find_written_kip(const Board_ram &ram) {
  // Looks only at whole, page-aligned pages inside a written range, whose last byte is inclusive.
  // A range from 0x1234 to 0x3fff is searched at 0x2000 and 0x3000. The first page that starts
  // with the magic value wins, and 0 means none was found.
  for (const Written_ranges::Range &r : written_for_kernel)
    for (uint64_t at = (r.first + page - 1) & ~(page - 1); at <= r.last && at + page - 1 <= r.last;
         at += page)
      if (ram.holds(at, page) && Le::load32(to_pointer(at)) == q9_kernel_info_t::magic_value)
        return at;
  return 0;
}

// Gathers the final memory layout from the loader's region list and from the info page in
// simulated RAM. It follows board addresses through the host offset, so it has to run before the
// offset and RAM scopes in simulate_boot end. Without an info page only the regions are filled in.
void collect_placement(const Board_ram &ram, Boot_result &r) {
  for (Region *g = regions_list.begin(); g != regions_list.end(); ++g)
    r.regions.push_back({g->begin(), g->end(), region_type(g->type),
                         g->name && ram.holds(to_address(g->name), 1)
                             ? text_at(ram, to_address(g->name), 80)
                             : (g->name ? g->name : "")});
  r.kip = find_written_kip(ram);
  if (!r.kip)
    return;
  const uint8_t *kip = to_pointer(r.kip);
  r.zorbin_entry = Le::load64(kip + q9_kernel_info_t::zorbin_ip);
  r.roottask_entry = Le::load64(kip + q9_kernel_info_t::roottask_ip);
  uint32_t md = Le::load32(kip + q9_kernel_info_t::mem_desc_offset);
  // Descriptors are pairs of 64-bit words, ended by an all-zero pair or by the end of the page.
  // The offset is widened to 64 bits, so a bad 32-bit value cannot wrap the sum; an offset past
  // the page yields no descriptors.
  for (uint64_t at = md; at + 16 <= page; at += 16) {
    uint64_t w0 = Le::load64(kip + at), w1 = Le::load64(kip + at + 8);
    if (!w0 && !w1)
      break;
    // The low ten bits of the first word hold flags, not address. A first word of 0x80000021 gives
    // first 0x80000000, type 1 and sub-type 2.
    r.descriptors.push_back(
        {w0 & ~uint64_t(0x3ff), w1, descriptor_type(w0 & 0xf), unsigned(w0 >> 4 & 0xf)});
  }
  r.mbi = Le::load64(kip + q9_kernel_info_t::mbi_addr);
  if (!ram.holds(r.mbi, sizeof(q9util_q9mod_info))) {
    r.mbi = 0;
    return;
  }
  const auto *info = to_pointer<const q9util_q9mod_info>(r.mbi);
  // The count comes from simulated memory, so the cap of 1024 keeps a garbage value from making
  // this loop run for long.
  for (uint32_t i = 0; i < info->mods_count && i < 1024; ++i) {
    uint64_t at = info->mods_addr + uint64_t(i) * sizeof(q9util_q9mod_entry);
    if (!ram.holds(at, sizeof(q9util_q9mod_entry)))
      break;
    const auto *e = to_pointer<const q9util_q9mod_entry>(at);
    r.modules.push_back({i, e->flags, e->start, e->end, text_at(ram, e->cmdline)});
  }
}

// The console without carriage returns; the warnings in it.
std::string without_cr(const std::string &s) {
  std::string out;
  for (char c : s)
    if (c != '\r')
      out.push_back(c);
  return out;
}

// Expects the console with carriage returns already removed. A last line without a newline is
// looked at too.
void collect_warnings(Boot_result &r) {
  size_t at = 0;
  while (at < r.console.size()) {
    size_t end = r.console.find('\n', at);
    if (end == std::string::npos)
      end = r.console.size();
    std::string line = r.console.substr(at, end - at);
    // Leaving out the first letter matches both "Warning" and "warning".
    if (line.find("arning") != std::string::npos)
      r.warnings.push_back(line);
    at = end + 1;
  }
}

// The fatal message: a "fatal: " line with its indented continuation lines
// (what the loader may print after them, such as its region lists, is not
// the reason), or else the last line with text before the reboot prompt.
std::string fatal_reason(const std::string &console) {
  // Searching from the back finds the last prompt, the one the loader stopped at. Without a prompt
  // there is no fixed point to search from, so a general reason is given.
  size_t prompt = console.rfind("\n\e[1mKey press reboots...");
  if (prompt == std::string::npos)
    return "the loader stopped";
  size_t fatal = console.rfind("\nfatal: ", prompt);
  // The second test catches a fatal line at the very start of the console, which has no newline
  // before it.
  if (fatal != std::string::npos || console.rfind("fatal: ", 0) == 0) {
    size_t at = fatal == std::string::npos ? 0 : fatal + 1;
    std::string reason = console.substr(at, console.find('\n', at) - at);
    // Joins the indented lines with single spaces: "fatal: no kernel" followed by "  found here"
    // becomes "fatal: no kernel found here". The first line that is not indented, or the prompt,
    // ends the message.
    for (at = console.find('\n', at) + 1; at < prompt && console[at] == ' ';) {
      size_t end = console.find('\n', at);
      size_t text = console.find_first_not_of(' ', at);
      reason += " " + console.substr(text, end - text);
      at = end + 1;
    }
    return reason;
  }
  // Skips blank lines backwards, then takes the line before them: "a", "b" and an empty line
  // before the prompt give "b".
  size_t end = prompt;
  while (end > 0 && console[end - 1] == '\n')
    --end;
  size_t begin = console.rfind('\n', end ? end - 1 : 0);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return end > begin ? console.substr(begin, end - begin) : "the loader stopped";
}

}  // namespace

// These strings also carry the verdict through JSON, where from_json compares against them, so
// they must stay distinct.
const char *verdict_name(Boot_result::Verdict v) {
  switch (v) {
  case Boot_result::Verdict::Started: return "kernel started";
  case Boot_result::Verdict::Stopped: return "loader stopped";
  case Boot_result::Verdict::Not_stopping: return "the loader would not stop";
  case Boot_result::Verdict::Not_simulated: return "not simulated";
  }
  return "?";
}

Boot_result simulate_boot(const Board &board, const uint8_t *file, size_t size,
                          const std::string *cmdline, uint64_t budget, bool release_file) {
  // The verdict starts as Not_simulated, so the early returns below only need to set a reason.
  Boot_result r;
  r.stack_pointer = board.stack_pointer;
  bootimage::Pe_image pe;
  try {
    pe = bootimage::parse_pe(file, size, "image");
  } catch (const bootimage::Error &e) {
    r.reason = std::string("U-Boot would not start it: ") + e.what();
    return r;
  }
  // Without the loader's info block the file is another program: the
  // loader's code says nothing about it.
  int64_t info_offset = bootimage::find_info_block(file, pe);
  // The block's file offset is turned into its address within the loaded image, since sections
  // need not lie at the same place in memory as in the file.
  int64_t info =
      info_offset < 0 ? -1 : bootimage::Loaded_image(file, size, pe).address_of(info_offset);
  if (info < 0) {
    r.reason = "not this loader (no image info block): the board would run another program";
    return r;
  }
  std::vector<Map_entry> map;
  if (!firmware_map_for(board, pe.size_of_image, &map, &r.image_base)) {
    r.reason = "U-Boot would not find room for an image of that size (SizeOfImage " +
               std::to_string(pe.size_of_image) + ")";
    return r;
  }
  r.image_size = pe.size_of_image;

  Fake::Loader_state_reset state_reset;
  // Declared before ram, so that the RAM is released first and the offset is reset after it.
  Memory_offset_scope offset;
  std::unique_ptr<Board_ram> ram;
  try {
    ram = std::make_unique<Board_ram>(board);
  } catch (const std::exception &e) {
    r.reason = std::string("cannot map the board's RAM: ") + e.what();
    return r;
  }
  // As the firmware copies it: headers and sections at their addresses, the
  // rest of SizeOfImage zero (the board's RAM is fresh).
  bootimage::Loaded_image(file, size, pe).copy_to(to_pointer(r.image_base), release_file);
  auto &image = Fake::Image_state::get();
  image.point_at(r.image_base, pe.size_of_image, to_pointer(r.image_base + uint64_t(info)));

  Fake::Firmware firmware;
  // The size of an EFI_MEMORY_DESCRIPTOR in the UEFI specification.
  firmware.descriptor_size = 40;
  for (const Map_entry &e : map)
    firmware.add_memory(e.type, e.first, e.pages);
  // On raspi3b an image of 0x6f pages loads at 0x3aacc000, so the lent pages start at 0x3aa8c000.
  firmware.lend_pages(r.image_base - lent_pages, lent_pages);
  firmware.top_down = firmware.map_shows_allocations = true;
  firmware.push_key('k');  // a key at the UEFI console's prompt

  auto &machine = Fake::Machine::get();
  machine.set_sysreg(Machine::Sysreg::Midr_el1, board.midr);
  machine.set_sysreg(Machine::Sysreg::Current_el, board.current_el);
  machine.stack_pointer = board.stack_pointer;
  machine.mmio_budget = budget;
  // Leaves the loader at the moment of the jump and keeps the entry address for the result.
  machine.entry_handler = [](uint64_t e) { throw Kernel_entered{e}; };
  Fake::Uart_16550 mini_uart{2};
  Fake::Pl011 pl011;
  // Only the board's own UART is attached. Keys are supplied beforehand because nobody is there to
  // answer, and a loader polling for input would otherwise use up the MMIO budget.
  if (board.uart == Console_uart::Mini_uart) {
    mini_uart.attach(board.uart_base);
    mini_uart.answer(reboot_prompt, "k");
    mini_uart.answer(wait_prompt, " ");
  } else {
    pl011.attach(board.uart_base);
    pl011.receive("k");  // the key for a prompt
  }
  const std::vector<uint8_t> tree = device_tree_of(board);
  if (!tree.empty()) {
    // Needs the RAM mapped and the offset set, as the tree is written to its board address. The
    // firmware table then points at this copy.
    memcpy(to_pointer(board.device_tree), tree.data(), tree.size());
    firmware.add_config_table(fdt_table_guid, to_pointer(board.device_tree));
  }
  Fake::Videocore_mailbox mailbox(board.peripheral_base);
  mailbox.ram_base = board.vc_ram_base;
  mailbox.ram_size = board.vc_ram_size;
  mailbox.revision = board.revision;
  Fake::Pm_watchdog watchdog(board.peripheral_base);

  rt::set_console(nullptr);
  // Each known ending has its own handler. Other exceptions pass through to the caller; in
  // boot_isolated they make the child exit with status 3.
  try {
    EFI_HANDLE handle = reinterpret_cast<EFI_HANDLE>(r.image_base);
    if (!cmdline) {
      efi_main(handle, firmware.table());
    } else {
      // efi_main's steps, with the given command line for the image's.
      efi_support.start_up(handle, firmware.table());
      measure_boot_image();
      select_platform();
      init_modules_infos();
      startup(cmdline->c_str());
    }
    r.verdict = Boot_result::Verdict::Stopped;
    r.reason = "the loader returned to the firmware";
  } catch (const Kernel_entered &k) {
    r.verdict = Boot_result::Verdict::Started;
    r.kernel_entry = k.entry;
  } catch (const Fake::Stopped_forever &) {
    // The reason is left empty here and for a reset, and is taken from the console once that has
    // been collected.
    r.verdict = Boot_result::Verdict::Stopped;
  } catch (const Fake::Firmware_reset &) {
    r.verdict = Boot_result::Verdict::Stopped;
  } catch (const Fake::Mmio_budget_spent &) {
    r.verdict = Boot_result::Verdict::Not_stopping;
    r.reason = "the loader would not stop (still running after " + std::to_string(budget) +
               " device accesses)";
  } catch (const Fake::Unmapped_mmio &e) {
    r.verdict = Boot_result::Verdict::Not_simulated;
    r.reason =
        std::string("the loader reached a device the board model does not have: ") + e.what();
  }
  // Text still buffered when the loader was cut short has to reach the models before their output
  // is read below.
  rt::fflush_stdout();
  rt::set_console(nullptr);
  // The outputs are joined one after the other, not interleaved by time: firmware console first,
  // then the UART.
  r.console = without_cr(firmware.output_text() + mini_uart.transmitted + pl011.transmitted);
  if (r.verdict == Boot_result::Verdict::Stopped && r.reason.empty())
    r.reason = fatal_reason(r.console);
  collect_warnings(r);
  // Done for every verdict that gets this far, so a stopped boot also shows the regions it had set
  // up.
  collect_placement(*ram, r);
  return r;
}

}  // namespace board_sim

// Checks of the kernel options page: what the image holds stays, the flags
// and values are those the kernel command line asked for, the UART is the
// board's, and the CPU release address is the loader's default.

#include "handoff.h"
#include "kip_layout.h"
#include "le.h"
#include "print.h"
#include "report.h"

namespace kernel {
namespace {

// A keyword, the place of its value in the options page and the marker that place must still hold
// when the keyword was not given.
struct Value_field {
  const char *keyword;
  unsigned offset;
  uint32_t marker;
};

// The order has to match value_keywords in cmdline.cc, because has_value and value of the expected
// options are indexed by the same position.
constexpr Value_field value_fields[3] = {
    {" -kmemsize", OPT_KMEMSIZE, OPT_KMEMSIZE_MARKER},
    {" -tbuf_entries", OPT_TBUF_ENTRIES, OPT_TBUF_MARKER},
    {" -out_buf", OPT_OUT_BUF, OPT_OUTBUF_MARKER},
};

}  // namespace

void check_options(const Handoff &h) {
  const uint8_t *o = h.options;
  check(guest::load_u32(o, 0) == OPT_MAGIC && guest::load_u32(o, 4) == OPT_VERSION &&
            guest::load_u32(o, OPT_NODE) == 0,
        "options: magic, version 4 and node 0 kept", "magic %x, version %u, node %u",
        guest::load_u32(o, 0), guest::load_u32(o, 4), guest::load_u32(o, OPT_NODE));

  // The test words go in as well, because the loader's own "-noserial" changes the flags without
  // appearing among the kernel's keywords.
  Expected_options e = expected_options(h.cmdline, h.words);
  uint32_t flags = guest::load_u32(o, OPT_FLAGS);
  check(flags == e.flags, "options: flags as the command line and the platform ask",
        "%08x, expected %08x", flags, e.flags);

  for (unsigned i = 0; i < 3; ++i) {
    const Value_field &f = value_fields[i];
    uint32_t v = guest::load_u32(o, f.offset);
    // Without the keyword the marker itself is the expected value, so a loader that writes a
    // default there fails the check.
    uint32_t want = e.has_value[i] ? e.value[i] : f.marker;
    char name[64];
    // The + 1 skips the blank that each keyword text starts with.
    guest::format(name, sizeof(name), "options: %s value %s", f.keyword + 1,
                  e.has_value[i] ? "as given" : "untouched");
    check(v == want, name, "%x, expected %x", v, want);
  }

  auto kmon = reinterpret_cast<const char *>(o + OPT_KMON_CMD);
  bool kmon_ok = true;
  // Compares the whole field, not just the text up to its terminator. The expected buffer starts
  // out zeroed, so bytes behind the text must be zero, and without the keyword the entire field
  // must be.
  for (unsigned i = 0; i < OPT_KMON_CMD_SIZE; ++i)
    kmon_ok = kmon_ok && kmon[i] == e.kmon_cmd[i];
  // The precision bounds the print, as a wrongly filled field may have no terminator.
  check(kmon_ok, e.has_kmon_cmd ? "options: kmon_cmd text as given" : "options: kmon_cmd untouched",
        "holds \"%.127s\", expected \"%s\"", kmon, e.kmon_cmd);

  const uint8_t *u = o + OPT_UART;
  const Board &b = h.board;
  // The fields are packed: 64-bit word at 0, rate at 8, baud at 12, 16-bit interrupt at 16, shift
  // at 18, access at 19 and the 64-bit base at 20. The base is therefore not on a multiple of 8
  // within the record, which is why the fields are loaded by offset and not through a struct.
  bool uart_ok = guest::load_u64(u, 0) == 0 && guest::load_u32(u, 8) == b.uart_rate &&
                 guest::load_u32(u, 12) == b.uart_baud && guest::load_u16(u, 16) == b.uart_irq &&
                 guest::load_u8(u, 18) == b.uart_shift && guest::load_u8(u, 19) == 2 &&
                 guest::load_u64(u, 20) == b.uart_base;
  char name[96];
  guest::format(name, sizeof(name), "options: UART %lx, shift %u, %u Hz, %u baud, irq %u",
                b.uart_base, b.uart_shift, b.uart_rate, b.uart_baud, b.uart_irq);
  check(uart_ok, name, "word0 %lx, base %lx, rate %u, baud %u, irq %u, shift %u, access %u",
        guest::load_u64(u, 0), guest::load_u64(u, 20), guest::load_u32(u, 8),
        guest::load_u32(u, 12), guest::load_u16(u, 16), guest::load_u8(u, 18),
        guest::load_u8(u, 19));

  uint64_t release = guest::load_u64(o, OPT_RELEASE_ADDR);
  check(release == 0, "options: CPU release address 0", "%lx", release);
}

}  // namespace kernel

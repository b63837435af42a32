// Checks of the kernel info page: the fields that the image provides and
// the loader must keep, and the fields it fills (platform name, CPU
// identification block, "utest_opts=" placeholder).

#include "handoff.h"
#include "kip_layout.h"
#include "le.h"
#include "report.h"
#include "sysreg.h"
#include "text.h"

namespace kernel {
namespace {

// One 8-byte word of the page, by its byte offset, with the value that the register has on the CPU
// running this check.
struct Cpu_word {
  unsigned offset;
  uint64_t value;
  const char *name;
};

// The register is given in the generic S<op0>_<op1>_<Cn>_<Cm>_<op2> form, which assemblers accept
// even where they do not know its name; the name serves the report alone.
#define CPU_WORD(offset, reg, name) \
  Cpu_word { offset, GUEST_READ_SYSREG(reg), name }

// Offset 0 must stay out of this list, because the search below uses 0 for "none touched".
constexpr unsigned unwritten_cpu_words[] = {0x220, 0x290, 0x298, 0x2a0, 0x2e0};

constexpr const char *platform_name = "rpi";

// The "utest_opts=" feature string in the image's version-string area.
const char *utest_placeholder(const uint8_t *kip) {
  // The area holds NUL-terminated strings back to back, ended by an empty one. The result points
  // behind the 11 characters of "utest_opts=", at the text itself, and is null when no string
  // starts that way.
  auto s = reinterpret_cast<const char *>(kip) + KIP_VERSION_AREA;
  s += guest::text_length(s) + 1;  // the version text
  for (; *s; s += guest::text_length(s) + 1)
    if (guest::starts_with(s, "utest_opts="))
      return s + 11;
  return nullptr;
}

}  // namespace

void check_entry_state() {
  unsigned el = guest::current_el();
  check(el >= 2, "entry: at EL2 or above, as the kernel's feature \"arm:hyp\" requires", "at EL%u",
        el);
}

// Five fields share one check, so a failure prints them all. The version-string offset is held in
// one byte as a count of 16-byte units, hence the division by 16.
void check_kip_kept(const Handoff &h) {
  const uint8_t *k = h.kip;
  check(guest::load_u32(k, 0) == KIP_MAGIC && guest::load_u32(k, KIP_VERSION) == KIP_VERSION_WORD &&
            guest::load_u8(k, KIP_VERSION_AREA_UNITS) == KIP_VERSION_AREA / 16 &&
            guest::load_u8(k, KIP_NODE) == 0 &&
            guest::load_u32(k, KIP_DESCRIPTOR_OFFSET) == KIP_DESCRIPTORS,
        "kip: magic, version word, version-string offset, node and descriptor offset kept",
        "magic %x, version %x, area %u, node %u, descriptors at %u", guest::load_u32(k, 0),
        guest::load_u32(k, KIP_VERSION), guest::load_u8(k, KIP_VERSION_AREA_UNITS),
        guest::load_u8(k, KIP_NODE), guest::load_u32(k, KIP_DESCRIPTOR_OFFSET));
}

// Registers are read afresh here, so the page must describe the very CPU that runs this function.
void check_kip_filled(const Handoff &h) {
  const uint8_t *k = h.kip;

  bool name_ok = true;
  // All 16 bytes are compared, not just the name, so that leftovers behind "rpi" fail too. The
  // report limits its print to 16 characters, since a wrong field may lack a NUL.
  for (unsigned i = 0; i < 16; ++i) {
    char want = i < guest::text_length(platform_name) ? platform_name[i] : '\0';
    name_ok = name_ok && char(guest::load_u8(k, KIP_PLATFORM_NAME + i)) == want;
  }
  check(name_ok, "kip: platform name \"rpi\", NUL-filled", "holds \"%.16s\"",
        reinterpret_cast<const char *>(k + KIP_PLATFORM_NAME));

  // MIDR_EL1 must stay first, as the check after the table takes its value from words[0]. The
  // table leaves out the offsets in unwritten_cpu_words: 0x218 is followed by 0x228, for example.
  const Cpu_word words[] = {
      CPU_WORD(0x1f8, S3_0_C0_C0_0, "MIDR_EL1"),
      CPU_WORD(0x200, S3_0_C0_C0_5, "MPIDR_EL1"),
      CPU_WORD(0x208, S3_0_C0_C0_6, "REVIDR_EL1"),
      CPU_WORD(0x210, S3_0_C0_C1_0, "ID_PFR0_EL1"),
      CPU_WORD(0x218, S3_0_C0_C1_1, "ID_PFR1_EL1"),
      CPU_WORD(0x228, S3_0_C0_C1_2, "ID_DFR0_EL1"),
      CPU_WORD(0x230, S3_0_C0_C1_3, "ID_AFR0_EL1"),
      CPU_WORD(0x238, S3_0_C0_C1_4, "ID_MMFR0_EL1"),
      CPU_WORD(0x240, S3_0_C0_C1_5, "ID_MMFR1_EL1"),
      CPU_WORD(0x248, S3_0_C0_C1_6, "ID_MMFR2_EL1"),
      CPU_WORD(0x250, S3_0_C0_C1_7, "ID_MMFR3_EL1"),
      CPU_WORD(0x258, S3_0_C0_C2_0, "ID_ISAR0_EL1"),
      CPU_WORD(0x260, S3_0_C0_C2_1, "ID_ISAR1_EL1"),
      CPU_WORD(0x268, S3_0_C0_C2_2, "ID_ISAR2_EL1"),
      CPU_WORD(0x270, S3_0_C0_C2_3, "ID_ISAR3_EL1"),
      CPU_WORD(0x278, S3_0_C0_C2_4, "ID_ISAR4_EL1"),
      CPU_WORD(0x280, S3_0_C0_C2_5, "ID_ISAR5_EL1"),
      CPU_WORD(0x288, S3_0_C0_C2_7, "ID_ISAR6_EL1"),
      CPU_WORD(0x2a8, S3_0_C0_C5_0, "ID_AA64DFR0_EL1"),
      CPU_WORD(0x2b0, S3_0_C0_C5_1, "ID_AA64DFR1_EL1"),
      CPU_WORD(0x2b8, S3_0_C0_C6_0, "ID_AA64ISAR0_EL1"),
      CPU_WORD(0x2c0, S3_0_C0_C6_1, "ID_AA64ISAR1_EL1"),
      CPU_WORD(0x2c8, S3_0_C0_C6_2, "ID_AA64ISAR2_EL1"),
      CPU_WORD(0x2d0, S3_0_C0_C7_0, "ID_AA64MMFR0_EL1"),
      CPU_WORD(0x2d8, S3_0_C0_C7_1, "ID_AA64MMFR1_EL1"),
      CPU_WORD(0x2e8, S3_0_C0_C4_0, "ID_AA64PFR0_EL1"),
      CPU_WORD(0x2f0, S3_0_C0_C4_1, "ID_AA64PFR1_EL1"),
  };
  uint64_t midr = guest::load_u64(k, 0x1f8);
  check(midr == words[0].value, "kip: MIDR_EL1 word at 0x1f8 equals the register",
        "word %lx, register %lx", midr, words[0].value);
  // Keeps the first mismatch for the check's message. If there is one, the loop after the check
  // notes every differing word, so a bad block still counts as one failed check.
  const Cpu_word *wrong = nullptr;
  for (const Cpu_word &w : words)
    if (!wrong && guest::load_u64(k, w.offset) != w.value)
      wrong = &w;
  // The message arguments are evaluated even when the check passes, so each must cope with a null
  // pointer.
  if (!check(!wrong, "kip: every CPU identification word equals its register",
             "%s at %x holds %lx, register %lx", wrong ? wrong->name : "",
             wrong ? wrong->offset : 0, wrong ? guest::load_u64(k, wrong->offset) : 0,
             wrong ? wrong->value : 0))
    for (const Cpu_word &w : words)
      if (guest::load_u64(k, w.offset) != w.value)
        note("CPU word %x %s: page %lx, register %lx", w.offset, w.name,
             guest::load_u64(k, w.offset), w.value);
  unsigned touched = 0;
  // Each unassigned word is expected to hold the marker combined with its own offset, so a marker
  // moved to another of these places is noticed as well.
  for (unsigned off : unwritten_cpu_words)
    if (!touched && guest::load_u64(k, off) != (KIP_CPU_MARKER | off))
      touched = off;
  check(!touched, "kip: unassigned CPU block words keep the image's markers", "word %x holds %lx",
        touched, touched ? guest::load_u64(k, touched) : 0);

  // Null when the feature string is missing; the comparison below then fails without reading it.
  const char *place = utest_placeholder(k);
  char want[KIP_UTEST_ROOM + 1];
  for (unsigned i = 0; i < KIP_UTEST_ROOM; ++i)
    want[i] = char(KIP_UTEST_FILLER);
  // The array is one larger than the placeholder, so that this NUL ends the expected text even
  // when all its characters are used.
  want[KIP_UTEST_ROOM] = '\0';
  // An argument that is too long only adds a note; the comparison with the expected text still
  // decides the result.
  bool fits = expected_utest(h.cmdline, want, KIP_UTEST_ROOM);
  if (!fits)
    note("the -utest_opts= argument is longer than the %u-character placeholder", KIP_UTEST_ROOM);
  check(place && guest::text_equal(place, want),
        "kip: \"utest_opts=\" placeholder holds the -utest_opts= argument",
        "holds \"%s\", expected \"%s\"", place ? place : "(missing)", want);
}

}  // namespace kernel

// Finding each node's kernel info page and kernel options page inside the
// loaded kernel, and filling them: the kernel command line options and the
// "-utest_opts=" feature placeholders (init_kip.h fills the rest of the info
// page).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "boot_modules/provider.h"
#include "kip.h"

class Region_list;

// The node's kernel info page: in the kernel's Kip segment by its node byte,
// or, without such a segment, the first page of a Kern region that holds the
// magic (fatal when there is none). Null when the Kip segment has no page
// for the node. Notes where the kernel's Kip and options segments lie, which
// bound the pages (kip_room).
q9_kernel_info_t *find_kip(const Module_view &kernel, uint64_t load_offset, unsigned node);

// Where the loaded kernel's Kip and kernel options segments lie, as the last
// find_kip saw them; an empty range ([0, 0)) when the kernel has none.
struct Kernel_records {
  bool known = false;  // find_kip has looked
  uint64_t kip_first = 0, kip_end = 0;
  uint64_t options_first = 0, options_end = 0;
};
extern Kernel_records kernel_records;

// How many bytes of the kernel info page at kip, at most one page, lie in the
// loaded kernel (its Kern regions in regions_list), in the Kip segment when
// the kernel has one, and before the kernel options records (their segment,
// or without one, the page assumed after the info page). Every read and
// write of the page stays within them.
size_t kip_room(const q9_kernel_info_t *kip);
// Stops the loader, naming the page and its room, unless the page's first
// needed bytes lie in the loaded kernel; what names what they hold.
void require_kip_room(const q9_kernel_info_t *kip, size_t needed, const char *what);

// Gives another node's page the first node's version-string area.
void copy_version_strings(const q9_kernel_info_t *first, q9_kernel_info_t *other);

// The node's kernel options page, checked for magic and layout version
// (fatal when missing or incompatible).
Kernel_options_page *find_kernel_options(const Module_view &kernel, uint64_t load_offset,
                                         unsigned node, q9_kernel_info_t *kip);

// Translates the kernel command line's keywords into option flags and values.
void apply_kernel_cmdline(const char *cmdline, Kernel_options_page *kop);

// Copies kernel_uart into the page and ORs kernel_uart_flags into its flags.
void apply_kernel_uart(Kernel_options_page *kop);

// Writes the "-utest_opts=" argument into the page's "utest_opts=" feature
// placeholders.
void apply_utest_opts(const char *cmdline, q9_kernel_info_t *kip);

// Whether one of the page's feature strings (those after the version text)
// is feature. Fatal when the strings run past the page's room.
bool kernel_has_feature(q9_kernel_info_t *kip, const char *feature);

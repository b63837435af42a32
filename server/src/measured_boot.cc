/*
 * Turns the index-based event list into TPM measurements: for each index, event() picks subject,
 * PCR and type, subject_of() finds the bytes, describe() writes the log text, and Tpm::extend()
 * gets all of it. The loop runs in strict index order because a PCR chains each digest onto its
 * previous value, so another order would give another result. The optional report reads the PCRs
 * and the log back once the loop is done.
 */
#include "measured_boot.h"

#include "address.h"
#include "boot_modules/header.h"
#include "boot_modules/image_state.h"
#include "cmdline.h"
#include "hw/image.h"
#include "measured_boot_events.h"
#include "panic.h"
#include "rt/string.h"
#include "uefi/output.h"
#include "uefi/tpm.h"

namespace {

using namespace Measured_boot;

struct Measurement {
  const void *data;
  uint64_t size;
  const char *name;  // the module's, or null
};

// The module record is looked up only after the loader's command line and the separator have
// returned, since their events carry module 0 as a mere filler. Command lines are measured by
// string length, without the closing NUL.
Measurement subject_of(const Event &e, const char *loader_cmdline) {
  if (e.subject == Subject::Loader_cmdline)
    return {loader_cmdline, rt::strlen(loader_cmdline), nullptr};
  if (e.subject == Subject::Separator)
    return {separator_data, sizeof separator_data, nullptr};
  Boot_image::Record_view r = module_record_view(static_cast<unsigned>(e.module));
  const char *name = to_pointer<const char>(r.name());
  if (e.subject == Subject::Module_bytes)
    return {to_pointer<const void>(r.start()), r.size(), name};
  const char *cmdline = to_pointer<const char>(r.cmdline());
  return {cmdline, rt::strlen(cmdline), name};
}

void print_hex(const uint8_t *bytes, unsigned size) {
  for (unsigned i = 0; i < size; ++i)
    rt::printf("%02x", bytes[i]);
}

bool loader_pcr(uint32_t pcr) { return pcr == module_pcr || pcr == cmdline_pcr; }

void print_log_event(void *, const Tpm::Log_event &e) {
  // The log also holds events for other PCRs; they are passed over.
  if (!loader_pcr(e.pcr))
    return;
  rt::printf("TPM event %u %x", e.pcr, e.type);
  for (unsigned i = 0; i < e.digest_count; ++i) {
    // A digest whose algorithm has no known bank is still printed, labelled "?".
    const Tpm::Bank *bank = Tpm::bank_of_algorithm(e.digest[i].algorithm);
    rt::printf(" %s=", bank ? bank->name : "?");
    print_hex(e.digest[i].bytes, e.digest[i].size);
  }
  rt::printf(" data=");
  print_hex(e.data, e.data_size);
  rt::printf("\n");
}

void print_report(const Tpm::Device &tpm) {
  for (const Tpm::Bank &bank : Tpm::banks) {
    if (!(tpm.active_banks & bank.bit))
      continue;
    const uint32_t pcrs[] = {module_pcr, cmdline_pcr};
    for (uint32_t pcr : pcrs) {
      uint8_t digest[64];
      // A size of 0 means the read failed and leaves nothing in digest to print.
      unsigned size = Tpm::read_pcr(tpm, bank, pcr, digest);
      rt::printf("TPM PCR %u %s ", pcr, bank.name);
      if (size)
        print_hex(digest, size);
      else
        rt::printf("unreadable");
      rt::printf("\n");
    }
  }
  if (!Tpm::for_each_log_event(tpm, print_log_event, nullptr))
    rt::printf("TPM event log unreadable\n");
}

}  // namespace

void measure_boot_image() {
  Tpm::Device tpm = Tpm::find();
  // A plain loader carries nothing to measure; its start reports it.
  if (!tpm.protocol ||
      Le::load(Image::image_info_block(), Boot_image::Image_info::processed_mark) == 0)
    return;
  init_modules_infos();
  const char *loader_cmdline = loader_command_line();
  uint64_t modules = static_cast<uint32_t>(module_header_view().module_count());
  uint64_t count = event_count(modules);
  for (uint64_t i = 0; i < count; ++i) {
    Event e = event(modules, i);
    Measurement m = subject_of(e, loader_cmdline);
    char text[max_text + 1];
    // length leaves out the NUL, so the logged text ends at its last character.
    unsigned length = describe(e, m.name, text);
    bool separator = e.subject == Subject::Separator;
    // A separator logs its four data bytes, because describe() yields an empty text for it.
    EFI_STATUS status = Tpm::extend(tpm, e.pcr, e.type, m.data, m.size,
                                    separator ? static_cast<const void *>(separator_data) : text,
                                    separator ? sizeof separator_data : length);
    // panic() does not return, so no later event is measured after a refused one.
    if (status != EFI_SUCCESS)
      panic(
          "Measured boot: the TPM refused the measurement of %s into PCR %u (EFI status "
          "0x%lx); not booting unmeasured",
          separator ? "the separator" : text, e.pcr, static_cast<unsigned long>(status));
  }
  rt::printf("  Measured %lu events into the TPM (PCRs %u and %u)\n",
             static_cast<unsigned long>(count), module_pcr, cmdline_pcr);
  // By now both separators are in, so the printed PCRs are the final values of this list.
  if (find_option(loader_cmdline, "-tpmreport"))
    print_report(tpm);
}

// The TPM 2.0 as the firmware offers it through the TCG2 protocol: finding
// it, measuring into it, reading a PCR back, walking the firmware's event
// log. Nothing here keeps state between calls.
#pragma once

#include <stdint.h>

#include "uefi/efi.h"
#include "uefi/tcg2_protocol.h"

namespace Tpm {

struct Device {
  EFI_TCG2_PROTOCOL *protocol;  // null: no TPM
  uint32_t active_banks;        // EFI_TCG2_BOOT_HASH_ALG_* bits
};

// The firmware's TCG2 protocol with a TPM behind it; a device with a null
// protocol when the firmware has none or reports no TPM present.
Device find();

// One PCR bank: its EFI_TCG2_BOOT_HASH_ALG_* bit, its TPM algorithm id,
// its digest size and its name.
struct Bank {
  uint32_t bit;
  uint16_t algorithm;
  uint16_t digest_size;
  const char *name;
};
constexpr unsigned bank_count = 5;
extern const Bank banks[bank_count];
// The bank of a TPM algorithm id, or null.
const Bank *bank_of_algorithm(uint16_t algorithm);

// HashLogExtendEvent: the size bytes at data hashed and extended into pcr
// in every active bank, and logged with event_size bytes of event data.
EFI_STATUS extend(const Device &tpm, uint32_t pcr, uint32_t type, const void *data, uint64_t size,
                  const void *event, uint32_t event_size);

// TPM2_PCR_Read of one PCR in one bank through SubmitCommand; the digest's
// size, 0 when the TPM gave none (digest: at least 64 bytes).
unsigned read_pcr(const Device &tpm, const Bank &bank, uint32_t pcr, uint8_t *digest);

constexpr unsigned max_digests = bank_count;
struct Log_event {
  uint32_t pcr, type;
  unsigned digest_count;
  struct {
    uint16_t algorithm;
    uint16_t size;
    const uint8_t *bytes;
  } digest[max_digests];
  const uint8_t *data;
  uint32_t data_size;
};

// Calls visit with every event of the firmware's event log (TCG 2 format)
// after its header event, in log order. False when there is no log or it
// cannot be read to its last entry.
using Event_visitor = void (*)(void *context, const Log_event &event);
bool for_each_log_event(const Device &tpm, Event_visitor visit, void *context);

}  // namespace Tpm

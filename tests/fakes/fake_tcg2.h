// A TPM 2.0 behind a fake TCG2 protocol, offered by the fake firmware:
// HashLogExtendEvent records every call, hashes the data in each active bank
// (the image tool's digests), extends the PCRs and appends to an event log
// in the TCG 2 format that GetEventLog hands out; SubmitCommand answers
// TPM2_PCR_Read. A test can make HashLogExtendEvent fail from one call on,
// report no TPM present, or hand out a spoilt log.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "fakes/fake_firmware.h"
#include "uefi/tcg2_protocol.h"

namespace Fake {

class Tcg2 {
public:
  // Adds the protocol to the firmware; one at a time.
  explicit Tcg2(Firmware &firmware, uint32_t active_banks = EFI_TCG2_BOOT_HASH_ALG_SHA1 |
                                                            EFI_TCG2_BOOT_HASH_ALG_SHA256);
  ~Tcg2();
  Tcg2(const Tcg2 &) = delete;

  struct Call {
    uint64_t flags;
    uint32_t size, header_size;  // EFI_TCG2_EVENT's Size and HeaderSize
    uint16_t header_version;
    uint32_t pcr, type;
    std::vector<uint8_t> data;   // DataToHash
    std::vector<uint8_t> event;  // the event data to log
  };
  std::vector<Call> calls;

  bool tpm_present = true;
  // HashLogExtendEvent answers fail_status from call fail_from on (0-based;
  // -1: never) and then neither extends nor logs.
  long fail_from = -1;
  EFI_STATUS fail_status = EFI_DEVICE_ERROR;
  // GetEventLog hands out a header event without the "Spec ID Event03".
  bool spoil_log_header = false;
  unsigned pcr_reads = 0;

  // A PCR's value in a bank ("sha1", "sha256"), zeros until extended.
  std::vector<uint8_t> pcr(const std::string &bank, uint32_t index) const;

  EFI_TCG2_PROTOCOL protocol{};

private:
  friend struct Tcg2_calls;
  uint32_t active;
  std::vector<std::string> bank_names;  // the active banks
  std::map<std::string, std::vector<std::vector<uint8_t>>> pcrs;
  std::vector<uint8_t> events;  // the TCG_PCR_EVENT2 records so far
  size_t last_event = 0;        // where the last of them begins
  std::vector<uint8_t> log;     // what GetEventLog handed out last
};

}  // namespace Fake

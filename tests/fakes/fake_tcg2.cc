#include "fakes/fake_tcg2.h"

#include <string.h>

#include <stdexcept>

#include "bootimage/measurements.h"

namespace Fake {

namespace {

Tcg2 *active_tcg2;
const EFI_GUID tcg2_guid = BOOT_TCG2_PROTOCOL_GUID;

struct Bank_info {
  uint32_t bit;
  uint16_t algorithm;
  const char *name;
};
const Bank_info bank_info[] = {{EFI_TCG2_BOOT_HASH_ALG_SHA1, 0x0004, "sha1"},
                               {EFI_TCG2_BOOT_HASH_ALG_SHA256, 0x000b, "sha256"},
                               {EFI_TCG2_BOOT_HASH_ALG_SHA384, 0x000c, "sha384"},
                               {EFI_TCG2_BOOT_HASH_ALG_SHA512, 0x000d, "sha512"}};

const Bank_info &info_of(const std::string &name) {
  for (const Bank_info &b : bank_info)
    if (name == b.name)
      return b;
  throw std::logic_error("no bank " + name);
}

void put_le(std::vector<uint8_t> &out, uint64_t v, unsigned width) {
  for (unsigned i = 0; i < width; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_be(std::vector<uint8_t> &out, uint64_t v, unsigned width) {
  for (unsigned i = width; i-- > 0;)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t be(const uint8_t *p, unsigned width) {
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i)
    v = v << 8 | p[i];
  return v;
}

}  // namespace

struct Tcg2_calls {
  static EFI_STATUS EFIAPI get_capability(EFI_TCG2_PROTOCOL *,
                                          EFI_TCG2_BOOT_SERVICE_CAPABILITY *c) {
    Tcg2 *t = active_tcg2;
    if (c->Size < sizeof *c)
      return EFI_BUFFER_TOO_SMALL;
    *c = EFI_TCG2_BOOT_SERVICE_CAPABILITY{};
    c->Size = sizeof *c;
    c->StructureVersion = {1, 1};
    c->ProtocolVersion = {1, 1};
    c->HashAlgorithmBitmap = t->active;
    c->SupportedEventLogs = EFI_TCG2_EVENT_LOG_FORMAT_TCG_2;
    c->TPMPresentFlag = t->tpm_present;
    c->NumberOfPCRBanks = static_cast<UINT32>(t->bank_names.size());
    c->ActivePcrBanks = t->active;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI hash_log_extend_event(EFI_TCG2_PROTOCOL *, UINT64 flags,
                                                 EFI_PHYSICAL_ADDRESS data, UINT64 size,
                                                 EFI_TCG2_EVENT *e) {
    Tcg2 *t = active_tcg2;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(data);
    const uint32_t head = sizeof(uint32_t) + sizeof(EFI_TCG2_EVENT_HEADER);
    Tcg2::Call call{flags,
                    e->Size,
                    e->Header.HeaderSize,
                    e->Header.HeaderVersion,
                    e->Header.PCRIndex,
                    e->Header.EventType,
                    std::vector<uint8_t>(bytes, bytes + size),
                    std::vector<uint8_t>(e->Event, e->Event + (e->Size - head))};
    t->calls.push_back(call);
    if (t->fail_from >= 0 && t->calls.size() > static_cast<size_t>(t->fail_from))
      return t->fail_status;
    if (call.pcr >= 24 || e->Size < head)
      return EFI_INVALID_PARAMETER;

    put_le(t->events, call.pcr, 4);
    put_le(t->events, call.type, 4);
    put_le(t->events, t->bank_names.size(), 4);
    for (const std::string &name : t->bank_names) {
      bootimage::Hash_bank bank = bootimage::hash_bank(name);
      std::vector<uint8_t> d = bootimage::digest(bank, call.data.data(), call.data.size());
      put_le(t->events, info_of(name).algorithm, 2);
      t->events.insert(t->events.end(), d.begin(), d.end());
      std::vector<uint8_t> joined = t->pcrs[name][call.pcr];
      joined.insert(joined.end(), d.begin(), d.end());
      t->pcrs[name][call.pcr] = bootimage::digest(bank, joined.data(), joined.size());
    }
    put_le(t->events, call.event.size(), 4);
    t->events.insert(t->events.end(), call.event.begin(), call.event.end());
    t->last_event = t->events.size() - (12 + call.event.size() + 4);
    for (const std::string &name : t->bank_names)
      t->last_event -= 2 + bootimage::hash_bank(name).digest_size;
    return EFI_SUCCESS;
  }

  // The header event (SHA-1 format, "Spec ID Event03" with the active
  // banks' digest sizes), then the events.
  static EFI_STATUS EFIAPI get_event_log(EFI_TCG2_PROTOCOL *, EFI_TCG2_EVENT_LOG_FORMAT format,
                                         EFI_PHYSICAL_ADDRESS *location, EFI_PHYSICAL_ADDRESS *last,
                                         BOOLEAN *truncated) {
    Tcg2 *t = active_tcg2;
    if (format != EFI_TCG2_EVENT_LOG_FORMAT_TCG_2)
      return EFI_INVALID_PARAMETER;
    std::vector<uint8_t> spec;
    const char *signature = t->spoil_log_header ? "Spec ID Event02" : "Spec ID Event03";
    spec.insert(spec.end(), signature, signature + 16);
    put_le(spec, 0, 4);                     // platform class
    spec.insert(spec.end(), {0, 2, 0, 2});  // version 2.0, errata 0, UINTN of 8 bytes
    put_le(spec, t->bank_names.size(), 4);
    for (const std::string &name : t->bank_names) {
      put_le(spec, info_of(name).algorithm, 2);
      put_le(spec, bootimage::hash_bank(name).digest_size, 2);
    }
    spec.push_back(0);  // no vendor information

    t->log.clear();
    put_le(t->log, 0, 4);                // PCR
    put_le(t->log, 3, 4);                // EV_NO_ACTION
    t->log.insert(t->log.end(), 20, 0);  // SHA-1 digest
    put_le(t->log, spec.size(), 4);
    t->log.insert(t->log.end(), spec.begin(), spec.end());
    size_t header = t->log.size();
    t->log.insert(t->log.end(), t->events.begin(), t->events.end());
    uint64_t base = reinterpret_cast<uint64_t>(t->log.data());
    *location = base;
    *last = t->events.empty() ? base : base + header + t->last_event;
    *truncated = 0;
    return EFI_SUCCESS;
  }

  // TPM2_PCR_Read of the PCRs selected in the first (only) selection.
  static EFI_STATUS EFIAPI submit_command(EFI_TCG2_PROTOCOL *, UINT32 in_size, UINT8 *in,
                                          UINT32 out_size, UINT8 *out) {
    Tcg2 *t = active_tcg2;
    ++t->pcr_reads;
    if (in_size < 20 || be(in + 6, 4) != 0x17e || be(in + 10, 4) != 1)
      return EFI_INVALID_PARAMETER;
    uint16_t algorithm = static_cast<uint16_t>(be(in + 14, 2));
    std::string name;
    for (const Bank_info &b : bank_info)
      if (b.algorithm == algorithm && (t->active & b.bit))
        name = b.name;
    std::vector<uint8_t> digests;
    unsigned count = 0;
    for (uint32_t pcr = 0; pcr < 24 && !name.empty(); ++pcr)
      if (in[17 + pcr / 8] & (1u << (pcr % 8))) {
        const std::vector<uint8_t> &v = t->pcrs[name][pcr];
        put_be(digests, v.size(), 2);
        digests.insert(digests.end(), v.begin(), v.end());
        ++count;
      }
    std::vector<uint8_t> answer;
    put_be(answer, 0x8001, 2);
    put_be(answer, 0, 4);  // size, below
    put_be(answer, 0, 4);  // TPM_RC_SUCCESS
    put_be(answer, 7, 4);  // update counter
    put_be(answer, 1, 4);
    answer.insert(answer.end(), in + 14, in + 20);  // the selection as asked
    put_be(answer, count, 4);
    answer.insert(answer.end(), digests.begin(), digests.end());
    for (unsigned i = 0; i < 4; ++i)
      answer[2 + i] = static_cast<uint8_t>(answer.size() >> (8 * (3 - i)));
    if (answer.size() > out_size)
      return EFI_BUFFER_TOO_SMALL;
    memcpy(out, answer.data(), answer.size());
    return EFI_SUCCESS;
  }
};

Tcg2::Tcg2(Firmware &firmware, uint32_t active_banks) : active(active_banks) {
  if (active_tcg2)
    throw std::logic_error("only one fake TCG2 protocol at a time");
  active_tcg2 = this;
  for (const Bank_info &b : bank_info)
    if (active & b.bit) {
      bank_names.push_back(b.name);
      pcrs[b.name].assign(24, std::vector<uint8_t>(bootimage::hash_bank(b.name).digest_size, 0));
    }
  protocol.GetCapability = Tcg2_calls::get_capability;
  protocol.GetEventLog = Tcg2_calls::get_event_log;
  protocol.HashLogExtendEvent = Tcg2_calls::hash_log_extend_event;
  protocol.SubmitCommand = Tcg2_calls::submit_command;
  firmware.add_protocol(tcg2_guid, &protocol);
}

Tcg2::~Tcg2() { active_tcg2 = nullptr; }

std::vector<uint8_t> Tcg2::pcr(const std::string &bank, uint32_t index) const {
  return pcrs.at(bank).at(index);
}

}  // namespace Fake

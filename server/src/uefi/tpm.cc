/*
 * Talks to a TPM 2.0 through the firmware's TCG2 protocol. A Device from find goes into the other
 * calls, which use its protocol pointer without a null check, so callers test it first. Measuring
 * and PCR reads build a request in a byte buffer and pass it to the firmware. The log walk reads
 * the firmware's own memory and takes the digest sizes from the log's header event.
 */
#include "uefi/tpm.h"

#include "address.h"
#include "le_bytes.h"
#include "rt/string.h"
#include "uefi/efi_support.h"

namespace Tpm {

// clang-format off
const Bank banks[bank_count] = {
    {EFI_TCG2_BOOT_HASH_ALG_SHA1,    0x0004, 20, "sha1"},
    {EFI_TCG2_BOOT_HASH_ALG_SHA256,  0x000b, 32, "sha256"},
    {EFI_TCG2_BOOT_HASH_ALG_SHA384,  0x000c, 48, "sha384"},
    {EFI_TCG2_BOOT_HASH_ALG_SHA512,  0x000d, 64, "sha512"},
    {EFI_TCG2_BOOT_HASH_ALG_SM3_256, 0x0012, 32, "sm3_256"},
};
// clang-format on

const Bank *bank_of_algorithm(uint16_t algorithm) {
  for (const Bank &b : banks)
    if (b.algorithm == algorithm)
      return &b;
  return nullptr;
}

namespace {

EFI_GUID tcg2_guid = BOOT_TCG2_PROTOCOL_GUID;

// TPM commands and answers are big-endian.
void put_be(uint8_t *p, unsigned width, uint32_t v) {
  // The highest byte goes first: width 2 and 0x8001 give 80 01.
  for (unsigned i = 0; i < width; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
}
uint32_t be(const uint8_t *p, unsigned width) {
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i)
    v = v << 8 | p[i];
  return v;
}

constexpr uint16_t st_no_sessions = 0x8001;
constexpr uint32_t cc_pcr_read = 0x17e;
constexpr unsigned pcr_select_size = 3;  // PCRs 0-23

}  // namespace

Device find() {
  Device none{nullptr, 0};
  EFI_BOOT_SERVICES *bs =
      efi_support.system_table ? efi_support.system_table->BootServices : nullptr;
  if (!bs || !bs->LocateProtocol)
    return none;
  void *found = nullptr;
  if (bs->LocateProtocol(&tcg2_guid, nullptr, &found) != EFI_SUCCESS || !found)
    return none;
  auto *protocol = static_cast<EFI_TCG2_PROTOCOL *>(found);
  EFI_TCG2_BOOT_SERVICE_CAPABILITY capability{};
  // Set before the call, since the firmware reads it to learn how large the caller's structure is.
  capability.Size = sizeof capability;
  if (!protocol->GetCapability || protocol->GetCapability(protocol, &capability) != EFI_SUCCESS ||
      !capability.TPMPresentFlag)
    return none;
  return {protocol, capability.ActivePcrBanks};
}

EFI_STATUS extend(const Device &tpm, uint32_t pcr, uint32_t type, const void *data, uint64_t size,
                  const void *event, uint32_t event_size) {
  // The event with its data, built in place: the loader has no heap.
  static uint8_t buffer[sizeof(EFI_TCG2_EVENT) + 1024] __attribute__((aligned(8)));
  // 4 + 14 = 18, the offset of Event; sizeof(EFI_TCG2_EVENT) would be one too many.
  constexpr uint32_t head = sizeof(uint32_t) + sizeof(EFI_TCG2_EVENT_HEADER);
  // The buffer holds 19 + 1024 = 1043 bytes, so up to 1025 bytes of event data fit. Subtracting on
  // the constant side keeps a huge event_size from wrapping, and a refusal comes before anything
  // is measured.
  if (event_size > sizeof buffer - head)
    return EFI_BUFFER_TOO_SMALL;
  auto *e = reinterpret_cast<EFI_TCG2_EVENT *>(buffer);
  e->Size = head + event_size;
  e->Header.HeaderSize = sizeof(EFI_TCG2_EVENT_HEADER);
  e->Header.HeaderVersion = EFI_TCG2_EVENT_HEADER_VERSION;
  e->Header.PCRIndex = pcr;
  e->Header.EventType = type;
  rt::memcpy(buffer + head, event, event_size);
  return tpm.protocol->HashLogExtendEvent(tpm.protocol, 0, to_address(data), size, e);
}

unsigned read_pcr(const Device &tpm, const Bank &bank, uint32_t pcr, uint8_t *digest) {
  // The selection bitmap has 3 bytes, so PCR 24 and up would land outside the command.
  if (pcr >= 8 * pcr_select_size || !tpm.protocol->SubmitCommand)
    return 0;
  uint8_t command[20] = {};
  put_be(command, 2, st_no_sessions);
  put_be(command + 2, 4, sizeof command);
  put_be(command + 6, 4, cc_pcr_read);
  put_be(command + 10, 4, 1);  // one selection
  put_be(command + 14, 2, bank.algorithm);
  command[16] = pcr_select_size;
  // One bit per PCR, lowest first: PCR 11 sets bit 3 of the second bitmap byte, command[18] =
  // 0x08.
  command[17 + pcr / 8] = static_cast<uint8_t>(1u << (pcr % 8));

  uint8_t answer[128] = {};
  if (tpm.protocol->SubmitCommand(tpm.protocol, sizeof command, command, sizeof answer, answer) !=
      EFI_SUCCESS)
    return 0;
  uint32_t answer_size = be(answer + 2, 4);
  // The 10 bytes are tag, size and response code, and a nonzero code is a TPM error. From here on
  // answer_size is the bound for every read.
  if (answer_size > sizeof answer || answer_size < 10 || be(answer + 6, 4) != 0)
    return 0;
  // Update counter, the selection read back (count, then per entry an
  // algorithm, a size and that many bitmap bytes), the digests.
  uint32_t at = 14;
  if (at + 4 > answer_size)
    return 0;
  uint32_t selections = be(answer + at, 4);
  at += 4;
  // For a SHA-256 read with one 3-byte selection, at goes from 18 to 24; the digest count is at
  // 24, its size at 28 and the digest itself at 30.
  for (uint32_t s = 0; s < selections && at + 3 <= answer_size; ++s)
    at += 3 + answer[at + 2];
  // Exactly one digest must come back; a TPM that does not have the PCR in this bank answers with
  // none.
  if (at + 4 + 2 > answer_size || be(answer + at, 4) != 1)
    return 0;
  uint32_t size = be(answer + at + 4, 2);
  at += 6;
  // The size must match the bank's, which also keeps the copy within the 64 bytes the caller
  // provides.
  if (size != bank.digest_size || at + size > answer_size)
    return 0;
  rt::memcpy(digest, answer + at, size);
  return size;
}

namespace {

// What the log's header event says about the digests that follow.
struct Log_digest_sizes {
  unsigned count;
  uint16_t algorithm[max_digests];
  uint16_t size[max_digests];
  uint16_t size_of(uint16_t alg) const {
    for (unsigned i = 0; i < count; ++i)
      if (algorithm[i] == alg)
        return size[i];
    return 0;
  }
};

constexpr char spec_id_signature[] = "Spec ID Event03";
constexpr unsigned sha1_size = 20;
// PCR index, event type, SHA-1 digest, event size: the header event.
constexpr unsigned header_event_fixed = 4 + 4 + sha1_size + 4;

bool read_spec_id(const uint8_t *data, uint32_t size, Log_digest_sizes *sizes) {
  // Signature (16), platform class (4), versions and UINTN size (4), algorithms.
  if (size < 28 || rt::memcmp(data, spec_id_signature, sizeof spec_id_signature) != 0)
    return false;
  uint32_t n = Le::load32(data + 24);
  // The limit on n comes first, so 4 * n cannot overflow and the arrays cannot be overrun.
  if (n == 0 || n > max_digests || 28 + 4 * n > size)
    return false;
  sizes->count = n;
  for (uint32_t i = 0; i < n; ++i) {
    sizes->algorithm[i] = static_cast<uint16_t>(Le::load(data + 28 + 4 * i, 2));
    sizes->size[i] = static_cast<uint16_t>(Le::load(data + 30 + 4 * i, 2));
  }
  return true;
}

}  // namespace

bool for_each_log_event(const Device &tpm, Event_visitor visit, void *context) {
  if (!tpm.protocol->GetEventLog)
    return false;
  EFI_PHYSICAL_ADDRESS first = 0, last = 0;
  BOOLEAN truncated = 0;
  if (tpm.protocol->GetEventLog(tpm.protocol, EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, &first, &last,
                                &truncated) != EFI_SUCCESS ||
      first == 0)
    return false;
  const uint8_t *header = to_pointer<const uint8_t>(first);
  // The event size is the last of the 32 fixed bytes, at offset 28. The header event keeps the
  // older SHA-1 layout, unlike the entries after it.
  uint32_t header_size = Le::load32(header + header_event_fixed - 4);
  Log_digest_sizes sizes{};
  if (!read_spec_id(header + header_event_fixed, header_size, &sizes))
    return false;
  if (last == first)
    return true;  // only the header event
  // With a header_size of 37 the first real event starts at first + 69.
  uint64_t at = first + header_event_fixed + header_size;
  while (at <= last) {
    const uint8_t *p = to_pointer<const uint8_t>(at);
    Log_event e{};
    e.pcr = Le::load32(p);
    e.type = Le::load32(p + 4);
    uint32_t count = Le::load32(p + 8);
    if (count > max_digests)
      return false;
    const uint8_t *q = p + 12;
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t alg = static_cast<uint16_t>(Le::load(q, 2));
      uint16_t size = sizes.size_of(alg);
      // A digest in the log has no length of its own, so after an unknown algorithm the next field
      // cannot be found and the walk ends.
      if (size == 0)
        return false;
      e.digest[i] = {alg, size, q + 2};
      // With SHA-1 and SHA-256, q moves from 12 to 34 to 68, where the data size is.
      q += 2 + size;
    }
    e.digest_count = count;
    e.data_size = Le::load32(q);
    e.data = q + 4;
    // The event points into the firmware's log, not at copies. Events already visited stay visited
    // if the walk later returns false.
    visit(context, e);
    if (at == last)
      return true;
    at = to_address(e.data + e.data_size);
  }
  // The walk stepped past last without landing on it, so the entries did not line up with what the
  // firmware reported.
  return false;
}

}  // namespace Tpm

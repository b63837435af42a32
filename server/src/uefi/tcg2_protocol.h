// The EFI TCG2 protocol (the firmware's interface to a TPM 2.0), which
// gnu-efi does not define: the structures and calls the loader uses, laid
// out as the TCG EFI Protocol Specification gives them.
#pragma once

#include "uefi/efi.h"

extern "C" {

// A brace initializer, not an object: LocateProtocol wants an address, so a user first defines an
// EFI_GUID variable from it.
#define BOOT_TCG2_PROTOCOL_GUID                                                    \
  {                                                                                \
    0x607f766c, 0x7455, 0x42be, { 0x93, 0x0b, 0xe4, 0xd7, 0x6d, 0xb2, 0x72, 0x0f } \
  }

typedef struct {
  UINT8 Major;
  UINT8 Minor;
} EFI_TCG2_VERSION;

typedef UINT32 EFI_TCG2_EVENT_LOG_BITMAP;
typedef UINT32 EFI_TCG2_EVENT_LOG_FORMAT;
typedef UINT32 EFI_TCG2_EVENT_ALGORITHM_BITMAP;

// The log format whose entries carry a digest per algorithm; the walk in tpm.cc can parse only
// this one.
#define EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 0x00000002

// One bit per hash, so a mask of 0x3 means SHA-1 and SHA-256 together. These are not TPM algorithm
// ids: SHA-256 is bit 0x2 here but id 0x000b in TPM commands and in the log.
#define EFI_TCG2_BOOT_HASH_ALG_SHA1 0x00000001
#define EFI_TCG2_BOOT_HASH_ALG_SHA256 0x00000002
#define EFI_TCG2_BOOT_HASH_ALG_SHA384 0x00000004
#define EFI_TCG2_BOOT_HASH_ALG_SHA512 0x00000008
#define EFI_TCG2_BOOT_HASH_ALG_SM3_256 0x00000010

// Naturally aligned, unlike the event structures below: the first three members take 5 bytes, and
// 3 bytes of padding put HashAlgorithmBitmap at offset 8. The caller sets Size before
// GetCapability, so that the firmware knows how much it may fill in.
typedef struct {
  UINT8 Size;  // of the structure the caller passes
  EFI_TCG2_VERSION StructureVersion;
  EFI_TCG2_VERSION ProtocolVersion;
  EFI_TCG2_EVENT_ALGORITHM_BITMAP HashAlgorithmBitmap;
  EFI_TCG2_EVENT_LOG_BITMAP SupportedEventLogs;
  BOOLEAN TPMPresentFlag;
  UINT16 MaxCommandSize;
  UINT16 MaxResponseSize;
  UINT32 ManufacturerID;
  UINT32 NumberOfPCRBanks;
  EFI_TCG2_EVENT_ALGORITHM_BITMAP ActivePcrBanks;
} EFI_TCG2_BOOT_SERVICE_CAPABILITY;

#pragma pack(push, 1)
// Packed, PCRIndex lies at offset 6 and the header takes 14 bytes; natural alignment would move
// PCRIndex to 8 and the firmware would read the wrong fields.
typedef struct {
  UINT32 HeaderSize;  // of this header
  UINT16 HeaderVersion;
  UINT32 PCRIndex;
  UINT32 EventType;
} EFI_TCG2_EVENT_HEADER;

// Event stands for a variable number of bytes that start at offset 18. sizeof is 19 because it
// counts one of them, so Size is worked out as 18 plus the data length: 5 bytes of data give 23.
typedef struct {
  UINT32 Size;  // of the whole event, its data included
  EFI_TCG2_EVENT_HEADER Header;
  UINT8 Event[1];
} EFI_TCG2_EVENT;
#pragma pack(pop)

#define EFI_TCG2_EVENT_HEADER_VERSION 1

// Declared ahead of its definition because the function types below take a pointer to the
// structure that holds them.
typedef struct _EFI_TCG2_PROTOCOL EFI_TCG2_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_TCG2_GET_CAPABILITY)(EFI_TCG2_PROTOCOL *This,
                                                    EFI_TCG2_BOOT_SERVICE_CAPABILITY *Capability);
// EventLogLastEntry receives the address where the last entry starts, not the end of the log.
typedef EFI_STATUS(EFIAPI *EFI_TCG2_GET_EVENT_LOG)(EFI_TCG2_PROTOCOL *This,
                                                   EFI_TCG2_EVENT_LOG_FORMAT EventLogFormat,
                                                   EFI_PHYSICAL_ADDRESS *EventLogLocation,
                                                   EFI_PHYSICAL_ADDRESS *EventLogLastEntry,
                                                   BOOLEAN *EventLogTruncated);
typedef EFI_STATUS(EFIAPI *EFI_TCG2_HASH_LOG_EXTEND_EVENT)(EFI_TCG2_PROTOCOL *This, UINT64 Flags,
                                                           EFI_PHYSICAL_ADDRESS DataToHash,
                                                           UINT64 DataToHashLen,
                                                           EFI_TCG2_EVENT *EfiTcgEvent);
typedef EFI_STATUS(EFIAPI *EFI_TCG2_SUBMIT_COMMAND)(EFI_TCG2_PROTOCOL *This,
                                                    UINT32 InputParameterBlockSize,
                                                    UINT8 *InputParameterBlock,
                                                    UINT32 OutputParameterBlockSize,
                                                    UINT8 *OutputParameterBlock);
typedef EFI_STATUS(EFIAPI *EFI_TCG2_GET_ACTIVE_PCR_BANKS)(EFI_TCG2_PROTOCOL *This,
                                                          UINT32 *ActivePcrBanks);
typedef EFI_STATUS(EFIAPI *EFI_TCG2_SET_ACTIVE_PCR_BANKS)(EFI_TCG2_PROTOCOL *This,
                                                          UINT32 ActivePcrBanks);
typedef EFI_STATUS(EFIAPI *EFI_TCG2_GET_RESULT_OF_SET_ACTIVE_PCR_BANKS)(EFI_TCG2_PROTOCOL *This,
                                                                        UINT32 *OperationPresent,
                                                                        UINT32 *Response);

// The firmware fills this table and callers reach each function by its position, so the order is
// fixed and members the loader does not call must stay.
struct _EFI_TCG2_PROTOCOL {
  EFI_TCG2_GET_CAPABILITY GetCapability;
  EFI_TCG2_GET_EVENT_LOG GetEventLog;
  EFI_TCG2_HASH_LOG_EXTEND_EVENT HashLogExtendEvent;
  EFI_TCG2_SUBMIT_COMMAND SubmitCommand;
  EFI_TCG2_GET_ACTIVE_PCR_BANKS GetActivePcrBanks;
  EFI_TCG2_SET_ACTIVE_PCR_BANKS SetActivePcrBanks;
  EFI_TCG2_GET_RESULT_OF_SET_ACTIVE_PCR_BANKS GetResultOfSetActivePcrBanks;
};

}  // extern "C"

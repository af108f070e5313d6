/** @file
  TCG2 protocol (the Trusted Computing Group's EFI protocol, TPM family 2.0): the firmware's
  interface to a TPM 2.0 and to the event log of what it measured. Only the
  members the measured-boot checks call are typed; the others keep their
  place as pointers.
**/
#ifndef PROTOCOL_TCG2_PROTOCOL_H_
#define PROTOCOL_TCG2_PROTOCOL_H_

#include <Uefi.h>

#define EFI_TCG2_PROTOCOL_GUID { 0x607F766C, 0x7455, 0x42BE, { 0x93, 0x0B, 0xE4, 0xD7, 0x6D, 0xB2, 0x72, 0x0F } }

typedef UINT32 EFI_TCG2_EVENT_LOG_FORMAT;
#define EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2 0x00000001
#define EFI_TCG2_EVENT_LOG_FORMAT_TCG_2   0x00000002  ///< crypto-agile: every active bank in each event

/// Bits of the active-bank bitmap.
#define EFI_TCG2_BOOT_HASH_ALG_SHA1       0x00000001
#define EFI_TCG2_BOOT_HASH_ALG_SHA256     0x00000002
#define EFI_TCG2_BOOT_HASH_ALG_SHA384     0x00000004
#define EFI_TCG2_BOOT_HASH_ALG_SHA512     0x00000008
#define EFI_TCG2_BOOT_HASH_ALG_SM3_256    0x00000010

BASE_EXTERN_C_BEGIN

typedef struct EFI_TCG2_PROTOCOL_ EFI_TCG2_PROTOCOL;

/// The log's first byte and the start of its last event (0 when empty);
/// Truncated when an event did not fit.
typedef EFI_STATUS (EFIAPI *EFI_TCG2_GET_EVENT_LOG) (IN EFI_TCG2_PROTOCOL        *This,
                                                     IN EFI_TCG2_EVENT_LOG_FORMAT EventLogFormat,
                                                     OUT EFI_PHYSICAL_ADDRESS    *EventLogLocation,
                                                     OUT EFI_PHYSICAL_ADDRESS    *EventLogLastEntry,
                                                     OUT BOOLEAN                 *EventLogTruncated);

/// One TPM command (big-endian, as on the TPM's interface) and its response.
typedef EFI_STATUS (EFIAPI *EFI_TCG2_SUBMIT_COMMAND) (IN EFI_TCG2_PROTOCOL *This, IN UINT32 InputParameterBlockSize,
                                                      IN UINT8 *InputParameterBlock, IN UINT32 OutputParameterBlockSize,
                                                      IN UINT8 *OutputParameterBlock);

typedef EFI_STATUS (EFIAPI *EFI_TCG2_GET_ACTIVE_PCR_BANKS) (IN EFI_TCG2_PROTOCOL *This, OUT UINT32 *ActivePcrBanks);

struct EFI_TCG2_PROTOCOL_ {
  VOID                         *GetCapability;
  EFI_TCG2_GET_EVENT_LOG        GetEventLog;
  VOID                         *HashLogExtendEvent;
  EFI_TCG2_SUBMIT_COMMAND       SubmitCommand;
  EFI_TCG2_GET_ACTIVE_PCR_BANKS GetActivePcrBanks;
  VOID                         *SetActivePcrBanks;
  VOID                         *GetResultOfSetActivePcrBanks;
};

BASE_EXTERN_C_END

#ifdef __cplusplus
static_assert (OFFSET_OF (EFI_TCG2_PROTOCOL, GetEventLog) == 8, "EFI_TCG2_PROTOCOL.GetEventLog");
static_assert (OFFSET_OF (EFI_TCG2_PROTOCOL, SubmitCommand) == 24, "EFI_TCG2_PROTOCOL.SubmitCommand");
static_assert (OFFSET_OF (EFI_TCG2_PROTOCOL, GetActivePcrBanks) == 32, "EFI_TCG2_PROTOCOL.GetActivePcrBanks");
static_assert (sizeof (EFI_TCG2_PROTOCOL) == 56, "EFI_TCG2_PROTOCOL");
#endif

#endif  // PROTOCOL_TCG2_PROTOCOL_H_

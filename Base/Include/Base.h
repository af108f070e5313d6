/** @file
  Fundamental types of the base layer, for the firmware image (x86-64,
  freestanding, MS x64 calling convention) and for the host test build.

  Only what this driver and its tests use is declared; names follow UEFI
  2.10 and PI 1.8 so code reads the same as on any platform tree.
**/
#ifndef BASE_H_
#define BASE_H_

#if !defined(__x86_64__) && !defined(_M_X64)
#error "The base layer is written for x86-64 only."
#endif

//
// Calling convention. The firmware image is built for the Windows x64 target,
// whose default ABI is the UEFI one. The host build compiles every caller and
// callee with the same compiler, so the native ABI is consistent there too.
//
#define EFIAPI

#define IN
#define OUT
#define OPTIONAL
#define CONST  const
#define STATIC static
#define VOID   void
#define GLOBAL_REMOVE_IF_UNREFERENCED

#ifdef __cplusplus
#define BASE_EXTERN_C_BEGIN extern "C" {
#define BASE_EXTERN_C_END   }
#else
#define BASE_EXTERN_C_BEGIN
#define BASE_EXTERN_C_END
#endif

typedef unsigned long long UINT64;
typedef long long          INT64;
typedef unsigned int       UINT32;
typedef int                INT32;
typedef unsigned short     UINT16;
typedef short              INT16;
typedef unsigned char      UINT8;
typedef signed char        INT8;
typedef char               CHAR8;
typedef unsigned short     CHAR16;
typedef UINT64             UINTN;
typedef INT64              INTN;
typedef unsigned char      BOOLEAN;

#define TRUE  ((BOOLEAN)(1 == 1))
#define FALSE ((BOOLEAN)(0 == 1))

// Spelled so that a stringified assertion reads "((void *) 0)"; clang-format
// would drop the space, and with it change every such assertion line.
#undef NULL
// clang-format off
#define NULL  ((VOID *) 0)
// clang-format on

#define MAX_UINT8              ((UINT8)0xFF)
#define MAX_UINT16             ((UINT16)0xFFFF)
#define MAX_UINT32             ((UINT32)0xFFFFFFFF)
#define MAX_UINT64             ((UINT64)0xFFFFFFFFFFFFFFFFULL)
#define MAX_UINTN              MAX_UINT64
#define MAX_BIT                0x8000000000000000ULL

#define BIT0                   0x00000001u
#define BIT1                   0x00000002u
#define BIT2                   0x00000004u
#define BIT3                   0x00000008u
#define BIT4                   0x00000010u
#define BIT5                   0x00000020u
#define BIT6                   0x00000040u
#define BIT7                   0x00000080u
#define BIT31                  0x80000000u
#define BIT63                  0x8000000000000000ULL

#define OFFSET_OF(TYPE, Field) ((UINTN) __builtin_offsetof (TYPE, Field))
#define ARRAY_SIZE(Array)      (sizeof (Array) / sizeof ((Array)[0]))

//
// Variable argument lists. On the Windows x64 target the native va_list is the
// UEFI one; on the host, callers and callees share the host ABI.
//
typedef __builtin_va_list VA_LIST;
#define VA_START(Marker, Parameter) __builtin_va_start (Marker, Parameter)
#define VA_ARG(Marker, TYPE)        __builtin_va_arg (Marker, TYPE)
#define VA_END(Marker)              __builtin_va_end (Marker)
#define VA_COPY(Dest, Start)        __builtin_va_copy (Dest, Start)

//
// Base-library status codes (RETURN_STATUS). They share their encoding with
// EFI_STATUS: bit 63 marks an error.
//
typedef UINTN RETURN_STATUS;

#define ENCODE_ERROR(StatusCode)     ((RETURN_STATUS)(MAX_BIT | (StatusCode)))
#define ENCODE_WARNING(StatusCode)   ((RETURN_STATUS)(StatusCode))
#define RETURN_ERROR(StatusCode)     (((RETURN_STATUS)(StatusCode) & MAX_BIT) != 0)

#define RETURN_SUCCESS               0
#define RETURN_LOAD_ERROR            ENCODE_ERROR (1)
#define RETURN_INVALID_PARAMETER     ENCODE_ERROR (2)
#define RETURN_UNSUPPORTED           ENCODE_ERROR (3)
#define RETURN_BAD_BUFFER_SIZE       ENCODE_ERROR (4)
#define RETURN_BUFFER_TOO_SMALL      ENCODE_ERROR (5)
#define RETURN_NOT_READY             ENCODE_ERROR (6)
#define RETURN_DEVICE_ERROR          ENCODE_ERROR (7)
#define RETURN_WRITE_PROTECTED       ENCODE_ERROR (8)
#define RETURN_OUT_OF_RESOURCES      ENCODE_ERROR (9)
#define RETURN_VOLUME_CORRUPTED      ENCODE_ERROR (10)
#define RETURN_VOLUME_FULL           ENCODE_ERROR (11)
#define RETURN_NO_MEDIA              ENCODE_ERROR (12)
#define RETURN_MEDIA_CHANGED         ENCODE_ERROR (13)
#define RETURN_NOT_FOUND             ENCODE_ERROR (14)
#define RETURN_ACCESS_DENIED         ENCODE_ERROR (15)
#define RETURN_NO_RESPONSE           ENCODE_ERROR (16)
#define RETURN_NO_MAPPING            ENCODE_ERROR (17)
#define RETURN_TIMEOUT               ENCODE_ERROR (18)
#define RETURN_NOT_STARTED           ENCODE_ERROR (19)
#define RETURN_ALREADY_STARTED       ENCODE_ERROR (20)
#define RETURN_ABORTED               ENCODE_ERROR (21)
#define RETURN_ICMP_ERROR            ENCODE_ERROR (22)
#define RETURN_TFTP_ERROR            ENCODE_ERROR (23)
#define RETURN_PROTOCOL_ERROR        ENCODE_ERROR (24)
#define RETURN_INCOMPATIBLE_VERSION  ENCODE_ERROR (25)
#define RETURN_SECURITY_VIOLATION    ENCODE_ERROR (26)
#define RETURN_CRC_ERROR             ENCODE_ERROR (27)
#define RETURN_END_OF_MEDIA          ENCODE_ERROR (28)
#define RETURN_END_OF_FILE           ENCODE_ERROR (31)
#define RETURN_INVALID_LANGUAGE      ENCODE_ERROR (32)
#define RETURN_COMPROMISED_DATA      ENCODE_ERROR (33)
#define RETURN_IP_ADDRESS_CONFLICT   ENCODE_ERROR (34)
#define RETURN_HTTP_ERROR            ENCODE_ERROR (35)

#define RETURN_WARN_UNKNOWN_GLYPH    ENCODE_WARNING (1)
#define RETURN_WARN_DELETE_FAILURE   ENCODE_WARNING (2)
#define RETURN_WARN_WRITE_FAILURE    ENCODE_WARNING (3)
#define RETURN_WARN_BUFFER_TOO_SMALL ENCODE_WARNING (4)
#define RETURN_WARN_STALE_DATA       ENCODE_WARNING (5)
#define RETURN_WARN_FILE_SYSTEM      ENCODE_WARNING (6)
#define RETURN_WARN_RESET_REQUIRED   ENCODE_WARNING (7)

//
// 128-bit GUID: a 32-bit and two 16-bit little-endian fields, then 8 bytes.
//
typedef struct {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8  Data4[8];
} GUID;

//
// The module's base name, printed in every assertion line. Defined once per
// module by its composition (the UEFI driver's entry-point lists).
//
BASE_EXTERN_C_BEGIN
extern CONST CHAR8 *CONST gEfiCallerBaseName;
BASE_EXTERN_C_END

#ifdef __cplusplus
static_assert (sizeof (UINT8) == 1 && sizeof (UINT16) == 2 && sizeof (UINT32) == 4 && sizeof (UINT64) == 8,
               "fixed widths");
static_assert (sizeof (UINTN) == sizeof (VOID *), "UINTN is pointer-sized on x86-64");
static_assert (sizeof (BOOLEAN) == 1 && sizeof (CHAR16) == 2, "UEFI BOOLEAN and CHAR16 widths");
static_assert (sizeof (GUID) == 16, "GUID is 16 bytes");
static_assert (OFFSET_OF (GUID, Data4) == 8, "GUID layout");
#endif

#endif  // BASE_H_

/** @file
  Fixed build-time settings (PCDs). Each module supplies its values in a
  header named PcdValues.h on its include path, as _PCD_VALUE_<Name>.
**/
#ifndef PCD_LIB_H_
#define PCD_LIB_H_

#include <Base.h>
#include <PcdValues.h>

#define FixedPcdGet8(TokenName)    ((UINT8)_PCD_VALUE_##TokenName)
#define FixedPcdGet16(TokenName)   ((UINT16)_PCD_VALUE_##TokenName)
#define FixedPcdGet32(TokenName)   ((UINT32)_PCD_VALUE_##TokenName)
#define FixedPcdGet64(TokenName)   ((UINT64)_PCD_VALUE_##TokenName)
#define FixedPcdGetBool(TokenName) ((BOOLEAN)_PCD_VALUE_##TokenName)
#define FixedPcdGetPtr(TokenName)  ((VOID *)_PCD_VALUE_##TokenName)

#define PcdGet8(TokenName)         FixedPcdGet8 (TokenName)
#define PcdGet16(TokenName)        FixedPcdGet16 (TokenName)
#define PcdGet32(TokenName)        FixedPcdGet32 (TokenName)
#define PcdGet64(TokenName)        FixedPcdGet64 (TokenName)
#define PcdGetBool(TokenName)      FixedPcdGetBool (TokenName)

#endif  // PCD_LIB_H_

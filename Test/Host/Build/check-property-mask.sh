#!/bin/bash
# DEBUG_PROPERTY_MASK and LEVEL_WORD as the build description checks them:
# values the driver understands reach it as hex, anything else stops the
# build with a message that says why. Both read the number the same way.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

failures=0
# [level:]value|expected: the hex the driver gets, or "refused:<words of the
# message>"; "level:" checks the value as a LEVEL_WORD, else as a mask.
cases=(
  "0x0F|0xf"
  "15|0xf"
  "0x1f|0x1f"
  "0|0x0"
  "0x000000000000003F|0x3f"
  "0x40|refused:sets bits 0x40"
  "0x7F|refused:sets bits 0x40"
  "64|refused:sets bits 0x40"
  "0x100000000|refused:is not a property mask"
  "0xFFFFFFFFFFFFFFFFFFFF|refused:is not a property mask"
  "abc|refused:is not a property mask"
  "0x|refused:is not a property mask"
  "0x0F;0x10|refused:is not a property mask"
  "-1|refused:is not a property mask"
  "level:0x80000046|0x80000046"
  "level:4294967295|0xffffffff"
  "level:0x0000000000FFFFFFFF|0xffffffff"
  "level:4294967296|refused:is not a 32-bit debug level"
  "level:0x1FFFFFFFF|refused:is not a 32-bit debug level"
  "level:99999999999999999999|refused:is not a 32-bit debug level"
  "level:0x8000_0046|refused:is not a 32-bit debug level"
)
for entry in "${cases[@]}"; do
  value=${entry%%|*}
  want=${entry#*|}
  setting=DEBUG_PROPERTY_MASK
  if [[ $value == level:* ]]; then
    setting=LEVEL_WORD
    value=${value#level:}
  fi
  got=$(cmake -DSETTING=$setting -DVALUE="$value" -P "$here/property-mask.cmake" 2>&1)
  rc=$?
  got=$(printf '%s' "$got" | tr -s ' \n' ' ')
  case $want in
    refused:*)
      if [ "$rc" -eq 0 ] || [[ $got != *"${want#refused:}"* ]]; then
        echo "FAIL '$value': wanted a refusal saying '${want#refused:}', got status $rc: $got"
        failures=$((failures + 1))
      fi
      ;;
    *)
      if [ "$rc" -ne 0 ] || [ "${got% }" != "$want" ]; then
        echo "FAIL '$value': wanted $want, got status $rc: $got"
        failures=$((failures + 1))
      fi
      ;;
  esac
done
echo "$(( ${#cases[@]} - failures )) passed, $failures failed"
[ "$failures" -eq 0 ]

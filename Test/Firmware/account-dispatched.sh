# The account of `make run DISPATCH=1`, sourced by Test/Qemu/account.sh after
# the boot: $report is the debugcon log (the dispatch probe's PROBE lines,
# then the checker's INFO lines), $outdir the boot's folder, $firmware the
# image; info, infos, rate_of and tell_settings come from account.sh.
# shellcheck disable=SC2154 # the variables above are account.sh's

# The rest of the first "PROBE <key> ..." line, or empty.
probe () {
  grep -a "^PROBE $1 " "$report" 2>/dev/null | tail -1 | cut -d' ' -f3-
}

echo "== Quorlane dispatched by the firmware: ${firmware#"$root"/}, scenario run (${options[*]}${*:+ $*})"
echo "   $result"
if [ ! -s "$report" ]; then
  echo "   The checker wrote no report: see $outdir/qemu.log and the COM captures."
fi

tell_settings ", by a first boot; then a warm reset, so the firmware found them"

case $(info quorlane-file) in
  found*) echo "Quorlane's firmware file:  in a firmware volume, type $(info quorlane-file | cut -d' ' -f2) (DXE driver)" ;;
  none*) echo "Quorlane's firmware file:  in no firmware volume of this image" ;;
esac
provider=$(info provider-interface)
case $provider in
  "" ) ;;
  0000000000000000) echo "HII provider:              none published (nothing installs $EXPECTED_HII_SOURCE_GUID)" ;;
  *) echo "HII provider:              interface $provider" ;;
esac
images=$(info quorlane-images)
case $images in
  "") echo "Started by the dispatcher: (not examined)" ;;
  0) echo "Started by the dispatcher: no (its dependency on the HII source GUID never held)" ;;
  1) echo "Started by the dispatcher: yes, resident: image handle $(info quorlane-image), loaded from FvFile($EXPECTED_QUORLANE_FILE_GUID)" ;;
  *) echo "Started by the dispatcher: $images images from its file" ;;
esac

count=$(info second-guid-handles)
echo "Second GUID ($EXPECTED_HII_SECOND_GUID):"
if [ "${count:-0}" = 0 ]; then
  echo "    on no handle"
else
  grep -a '^INFO second-guid-handle ' "$report" | while read -r _ _ handle role pointer; do
    case $role in
      new) where="a new handle" ;;
      *) where="Quorlane's image handle" ;;
    esac
    echo "    $handle: $where, with the ${pointer/provider\'s/provider\'s very} pointer"
  done
fi
echo "Debug mask protocol:       on $(info debug-mask-handles) handle(s); GetDebugMask now: $(info debug-mask)"

echo
if [ -n "${FIRMWARE:-}" ]; then
  echo "Right after Quorlane:      not recorded (${firmware#"$root"/} carries no dispatch probe)"
elif [ -z "$(probe debug-mask)" ]; then
  echo "Right after Quorlane:      the dispatch probe did not run (it waits for the second GUID)"
else
  echo "Right after Quorlane (the dispatch probe, next in the dispatcher's order):"
  read -r mask status _ handles <<<"$(probe debug-mask)"
  echo "    GetDebugMask:          $mask ($status), the protocol on $handles handle(s)"
  grep -a '^PROBE uart ' "$report" | tail -2 | while read -r _ _ base _ lcr _ divisor; do
    printf "    UART 0x%X:            divisor %s (%s baud), line control %s\n" "$base" "$divisor" "$(rate_of "$divisor")" "$lcr"
  done
fi
infos uart-at-boot-manager | while read -r base _ lcr _ divisor; do
  printf "At the boot manager:       UART 0x%X divisor %s (%s baud), line control %s (OVMF's serial stack set it)\n" "$base" "$divisor" "$(rate_of "$divisor")" "$lcr"
done

# The driver writes only assertion reports; under dispatch they come before
# OVMF's console text.
echo
for port in com1:0x3F8 com2:0x2F8; do
  name=${port%%:*}
  file=$outdir/$name.log
  if [ ! -f "$file" ]; then
    echo "${name^^} (${port#*:}): no capture"
    continue
  fi
  asserts=$(grep -a 'ASSERT' "$file" | tr -d '\r')
  if [ -z "$asserts" ]; then
    echo "${name^^} (${port#*:}): $(wc -c <"$file") bytes; no assertion report from the driver (it writes nothing on success)"
  else
    echo "${name^^} (${port#*:}): the driver reported:"
    printf '%s\n' "$asserts" | head -n "$lines" | sed 's/^/    | /'
  fi
done

echo
echo "Files: $outdir (debugcon.log, com1.log, com2.log, qemu.log)"

# Sourced by the scripts that drive OVMF's UEFI Shell (shell-debugmask.sh,
# Test/Firmware/shell-dispatched.sh): one Shell session from startup.nsh,
# and its transcript read back step by step.
#
#   shell_session <outdir> <seconds> <step> ...
#
# Each step is "<name>|<Shell command>". <outdir>/esp/startup.nsh runs them
# in order from FS0, each between a marker line "@@ step <name>" and its
# status line "@@ rc %lasterror%", then "@@ end" and `reset -s`. The ESP
# must hold no \EFI\BOOT\BOOTX64.EFI, so that BDS starts the Shell, which
# runs startup.nsh after its countdown. No debugcon: the Shell's console is
# COM1 alone; no network, so BDS tries no network boot first. Sets rc
# (QEMU's exit status), seconds and transcript (<outdir>/transcript.txt:
# COM1 without ANSI escapes and CRs).

# shellcheck source=../Qemu/ovmf-boot.sh
. "$(cd "$(dirname "${BASH_SOURCE[0]}")/../Qemu" && pwd)/ovmf-boot.sh"

# shell_outdir <name> <dir>: makes <dir> afresh for a session (an empty esp/,
# no captures of an earlier one) and sets outdir to its absolute path; a
# path QEMU cannot take ends the script with a FAIL line for <name>.
shell_outdir () {
  mkdir -p "$2"
  outdir=$(cd "$2" && pwd)
  case $outdir in
    # QEMU's option syntax gives ',' and ':' a meaning of their own.
    *,* | *:*)
      echo "FAIL $1: output folder $outdir holds ',' or ':'" >&2
      exit 2
      ;;
  esac
  rm -rf "$outdir/esp"
  rm -f "$outdir"/{com1,com2,qemu}.log "$outdir/transcript.txt" "$outdir/OVMF_VARS.fd" "$outdir/status"
  mkdir -p "$outdir/esp"
}

shell_session () {
  local outdir=$1 limit=$2 step
  shift 2
  {
    echo '@echo -off'
    echo 'fs0:'
    for step in "$@"; do
      echo "echo \"@@ step ${step%%|*}\""
      echo "${step#*|}"
      echo 'echo "@@ rc %lasterror%"'
    done
    echo 'echo "@@ end"'
    echo 'reset -s'
  } | sed 's/$/\r/' >"$outdir/esp/startup.nsh"

  rc=0
  ovmf_boot "$outdir" "$limit" || rc=$?
  seconds=$(sed -n 's/^seconds //p' "$outdir/status")
  transcript=$outdir/transcript.txt
  sed -e 's/\x1b\[[0-9;?=]*[A-Za-z]//g' -e 's/\r//g' "$outdir/com1.log" >"$transcript" 2>/dev/null
}

# Output of a step: the lines between its marker and its status line.
output () {
  awk -v step="@@ step $1" '$0 == step { inside = 1; next } inside && /^@@ rc / { exit } inside { print }' "$transcript"
}

# The %lasterror% a step ended with.
status_of () {
  awk -v step="@@ step $1" '$0 == step { inside = 1; next } inside && /^@@ rc / { print $3; exit }' "$transcript"
}

# Sourced by the UEFI Shell tests: runs a list of Shell commands from
# startup.nsh in OVMF's built-in Shell (the ESP has no \EFI\BOOT\BOOTX64.EFI)
# and reads each command's output and %lasterror% back from COM1, where the
# Shell's console goes.
#
#   shell_run <outdir> <seconds> <step ...>   step: "<name>|<Shell command>"
#
# <outdir>/esp must hold the files the commands use. Leaves startup.nsh in
# the ESP, com1.log, com2.log, qemu.log, status and transcript.txt (COM1
# without ANSI escapes and CRs) in <outdir>; sets shell_rc (QEMU's exit
# status), shell_seconds and transcript. Then:
#   shell_output <name>   the lines the step printed
#   shell_status <name>   its %lasterror% (the Shell shows a status without its error bit)
#   shell_expect <name> <status> <exact output>
#   fail <text>           counts a failed check in $failures
# Sets root (the repository) and limit (the boot's hard limit in seconds:
# QEMU_TIMEOUT, default 90). Before the boot:
#   shell_usage <count> <words> "$@"        exactly <count> arguments, else
#                                           "usage: <script> <words>" and status 2
#   shell_inputs <test> <hint> <file ...>   the files and what OVMF boots with
#                                           are there, else "FAIL <test>: <file>
#                                           is missing (<hint>)" and status 2
# shellcheck source=../Qemu/ovmf-boot.sh
. "$(dirname "${BASH_SOURCE[0]}")/../Qemu/ovmf-boot.sh"

# shellcheck disable=SC2034 # for the scripts that source this
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
limit=${QEMU_TIMEOUT:-90}
failures=0
fail () { echo "  FAIL: $*"; failures=$((failures + 1)); }

shell_usage () {
  local count=$1 words=$2
  shift 2
  [ $# -eq "$count" ] || { echo "usage: $0 $words" >&2; return 2; }
}

shell_inputs () {
  local name=$1 hint=$2 inputs file
  shift 2
  inputs=$(ovmf_inputs) || return 2
  while read -r file; do
    if [ ! -f "$file" ]; then
      echo "FAIL $name: $file is missing ($hint)" >&2
      return 2
    fi
  done < <(printf '%s\n' "$@" "$inputs")
}

# shell_script <last command> <step ...>: the Shell script for the steps (each
# one's output framed by "@@ step" and "@@ rc" lines, then "@@ end"), ending
# in <last command>, with the CR LF line ends the Shell reads.
shell_script () {
  local last=$1 step
  shift
  {
    echo '@echo -off'
    echo 'fs0:'
    for step in "$@"; do
      echo "echo \"@@ step ${step%%|*}\""
      echo "${step#*|}"
      echo 'echo "@@ rc %lasterror%"'
    done
    echo 'echo "@@ end"'
    echo "$last"
  } | sed 's/$/\r/'
}

# shell_transcript <outdir>: COM1 without ANSI escapes and CRs, into
# <outdir>/transcript.txt, which $transcript then names.
shell_transcript () {
  transcript=$1/transcript.txt
  sed -e 's/\x1b\[[0-9;?=]*[A-Za-z]//g' -e 's/\r//g' "$1/com1.log" >"$transcript" 2>/dev/null
}

shell_run () {
  local outdir=$1 limit=$2
  shift 2
  shell_script 'reset -s' "$@" >"$outdir/esp/startup.nsh"

  # No debugcon: the Shell's console is COM1 alone. No network, so BDS tries
  # no network boot before the Shell.
  shell_rc=0
  ovmf_boot "$outdir" "$limit" || shell_rc=$?
  # shellcheck disable=SC2034 # for the scripts that source this
  shell_seconds=$(sed -n 's/^seconds //p' "$outdir/status")
  shell_transcript "$outdir"
  if [ "$shell_rc" -ne 0 ]; then
    case $shell_rc in
      124 | 137) fail "no power-off within ${limit}s" ;;
      *) fail "QEMU exit status $shell_rc: $(head -c 200 "$outdir/qemu.log" | tr '\n' ' ')" ;;
    esac
  fi
  grep -qx '@@ end' "$transcript" || fail "startup.nsh did not run to its end"
}

# Output of a step: the lines between its marker and its status line.
shell_output () {
  awk -v step="@@ step $1" '$0 == step { inside = 1; next } inside && /^@@ rc / { exit } inside { print }' "$transcript"
}
shell_status () {
  awk -v step="@@ step $1" '$0 == step { inside = 1; next } inside && /^@@ rc / { print $3; exit }' "$transcript"
}
shell_expect () {  # <step> <status> <exact output>
  local got status
  got=$(shell_output "$1")
  status=$(shell_status "$1")
  [ "$got" = "$3" ] || fail "$1: printed '$got', wanted '$3'"
  [ "$status" = "$2" ] || fail "$1: status '${status:-none}', wanted $2"
}

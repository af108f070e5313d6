#!/bin/bash
# Inside a clean Debian root (Test/Package/check-package.sh copies it to
# /check with the package and Debian's OVMF_CODE_4M.fd): installs the
# package with apt, as a user does, and uses every subcommand of the
# installed quorlane on its own files. One FAIL line per failed check.
# From the environment: VERSION, SUBCOMMANDS (as quorlane help lists them),
# QUORLANE_DIGEST (the packaged driver's Authenticode "SHA-256 <hex>"),
# QUORLANE_FILE_GUID.
set -uo pipefail
failures=0
fail () { echo "FAIL $*"; failures=$((failures + 1)); }
cd /check || exit 1

apt-get update -qq >apt.log 2>&1 || { echo "FAIL apt-get update: $(tail -1 apt.log)"; exit 1; }
apt-get install -y -qq --no-install-recommends ./quorlane.deb bash-completion >>apt.log 2>&1 ||
  { echo "FAIL apt-get install ./quorlane.deb: $(tail -3 apt.log)"; exit 1; }

[ "$(command -v quorlane)" = /usr/bin/quorlane ] || fail "quorlane is not on the PATH"
[ "$(quorlane --version)" = "quorlane $VERSION" ] || fail "quorlane --version: $(quorlane --version 2>&1)"
[ "$(quorlane help | sed -n '/^Subcommands:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' | grep -vx help | tr '\n' ' ')" = "$SUBCOMMANDS " ] ||
  fail "quorlane help lists other subcommands than the package's"
for sub in $SUBCOMMANDS; do
  [ "$(quorlane "$sub" --version)" = "quorlane $sub $VERSION" ] || fail "quorlane $sub --version"
  [ "$(quorlane help "$sub")" = "$(quorlane "$sub" --help)" ] || fail "quorlane help $sub is not quorlane $sub --help"
  # Where man looks: the page of the subcommand's own name.
  ls /usr/share/man/man[18]/"quorlane-$sub".[18].gz >/dev/null 2>&1 || fail "no man page quorlane-$sub"
done
quorlane bogus 2>err.txt
status=$?
if [ $status -ne 2 ] || [ "$(wc -l <err.txt)" != 1 ]; then
  fail "quorlane bogus: status $status and $(wc -l <err.txt) lines, not 2 and one"
fi

# Each subcommand's job, on the package's own files.
share=/usr/share/quorlane
quorlane ffs --image $share/Quorlane.efi --ffs made.ffs --file-version "$VERSION" --build-number 0 ||
  fail "quorlane ffs"
cmp -s made.ffs $share/Quorlane.ffs || fail "quorlane ffs does not make the packaged Quorlane.ffs again"
quorlane insert --in OVMF_CODE_4M.fd --out with.fd $share/Quorlane.ffs >insert.txt || fail "quorlane insert: $(cat insert.txt)"
quorlane list with.fd >list.txt || fail "quorlane list"
grep -q "^ *$QUORLANE_FILE_GUID DRIVER [0-9]* bytes \"Quorlane\" version \"$VERSION\"" list.txt ||
  fail "quorlane list does not show the inserted Quorlane"
quorlane replace --in with.fd --out replaced.fd made.ffs >replace.txt || fail "quorlane replace: $(cat replace.txt)"
[ "$(quorlane list replaced.fd | grep -c "$QUORLANE_FILE_GUID")" = 1 ] || fail "quorlane replace left Quorlane other than once"
quorlane measure --pe $share/Quorlane.efi | grep -qF "$QUORLANE_DIGEST" || fail "quorlane measure: not $QUORLANE_DIGEST"
# A stand-in of the kernel's CMOS nvmem file (CMOS 0x0E..0xFF): a regular
# file is taken as that interface only at its size.
head -c 242 /dev/zero >cmos.bin
quorlane settings --nvmem cmos.bin --level ERROR,WARN >/dev/null || fail "quorlane settings --level"
quorlane settings --nvmem cmos.bin | grep -q 'level 0x80000002 (ERROR WARN)' || fail "quorlane settings does not show the level set"
[ "$(/usr/lib/quorlane/QuorlaneSettings-static --nvmem cmos.bin)" = "$(quorlane settings --nvmem cmos.bin)" ] ||
  fail "the static settings program reads the settings otherwise"

# The completion, loaded as bash-completion loads it on demand.
completion=$(bash -c '
  source /usr/share/bash-completion/bash_completion
  if declare -F _comp_load >/dev/null; then _comp_load quorlane; else __load_completion quorlane; fi
  complete -p quorlane >/dev/null || exit 1
  for words in "quorlane |" "quorlane in|" "quorlane insert --o|" "quorlane help me|"; do
    line=${words%|}
    read -ra COMP_WORDS <<<"$line"
    [ "${line: -1}" = " " ] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _quorlane
    echo "$line: ${COMPREPLY[*]}"
  done' 2>&1)
grep -qx "quorlane : .*insert .*measure .*settings.*" <<<"$completion" || fail "completion of the subcommands: $completion"
grep -qx "quorlane in: insert" <<<"$completion" || fail "completion of 'quorlane in': $completion"
grep -qx "quorlane insert --o: --out" <<<"$completion" || fail "completion of insert's options: $completion"
grep -qx "quorlane help me: measure" <<<"$completion" || fail "completion after help: $completion"

[ "$failures" -eq 0 ] || exit 1
echo "PASS in $(sed -n 's/^PRETTY_NAME="\(.*\)"$/\1/p' /etc/os-release): quorlane $VERSION installed, $SUBCOMMANDS"

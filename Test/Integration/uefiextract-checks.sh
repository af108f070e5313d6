# Shared by the scripts that read build outputs back with UEFIExtract
# (Debian's uefitool-cli): failure counting, exact-line checks, and the
# checks that the parser and the inputs are there. Sourced, not run.

failures=0
fail () { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_line () {  # <file> <exact line> <what>
  grep -qxF -- "$2" "$1" || fail "$3: no line '$2' in $1"
}

# uefitool-cli installs UEFIExtract (Debian 12's 0.28) or uefiextract
# (Debian 13's); the scripts call it by the first name.
UEFIEXTRACT=$(command -v UEFIExtract || command -v uefiextract || true)
UEFIExtract () { "$UEFIEXTRACT" "$@"; }

require_inputs () {  # <file>...
  [ -n "$UEFIEXTRACT" ] || { echo "FAIL: UEFIExtract (uefiextract) is missing (scripts/install-deps.sh installs uefitool-cli)"; exit 1; }
  local file
  for file in "$@"; do
    [ -f "$file" ] || { echo "FAIL: $file is missing (run make first)"; exit 1; }
  done
}

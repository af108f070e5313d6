# shellcheck shell=bash
# Sourced by the scripts that fetch from Debian's archive
# (Test/Firmware/debian-ovmf.sh, Test/Debian/debian-root.sh). Defines
#
#   archive     prints "<uri> <keyring>" for each Debian archive named in
#               the machine's apt sources, first one first (the keyring is
#               empty when the source names none)
#
# The sources are read when the script runs (/etc/apt/sources.list,
# /etc/apt/sources.list.d/*.list and deb822 *.sources), so no archive's
# address is ever written into the repository.

# archive: the first Debian archive (a "deb" source with a suite of the
# plain release, not -security or -updates) in the machine's apt sources,
# with the keyring it is signed by if the source names one.
archive () {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n -E 's/^[[:space:]]*deb[[:space:]]+(\[([^]]*)\][[:space:]]+)?([^[:space:]]+)[[:space:]]+([a-z]+)[[:space:]].*/\3 \2/p' "$file" |
      while read -r uri options; do
        printf '%s %s\n' "$uri" "$(sed -n -E 's/.*signed-by=([^[:space:]]+).*/\1/p' <<<"$options")"
      done
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # deb822: stanzas split by blank lines; a comment line is not a field.
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        types = ""; uris = ""; suites = ""; key = ""; enabled = "yes"
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^#/) continue
          split($i, kv, /:[ \t]*/)
          name = tolower(kv[1]); value = substr($i, length(kv[1]) + 2); sub(/^[ \t]*/, "", value)
          if (name == "types") types = value
          else if (name == "uris") uris = value
          else if (name == "suites") suites = value
          else if (name == "signed-by") key = value
          else if (name == "enabled") enabled = tolower(value)
        }
        if (enabled == "no" || (" " types " ") !~ / deb /) next
        n = split(suites, s, /[ \t]+/)
        plain = 0
        for (j = 1; j <= n; j++) if (s[j] ~ /^[a-z]+$/) plain = 1
        if (!plain) next
        split(uris, u, /[ \t]+/)
        print u[1], (key ~ /^\// ? key : "")
      }' "$file"
  done
}


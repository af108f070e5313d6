#!/bin/bash
# One man page, gzipped, from the quorlane command's own --help and
# --version: help2man with the page's sections from its .h2m file, then the
# page's own name in its title and NAME line (help2man takes the program's,
# "quorlane", for a subcommand's page too, as git's pages read
# git-insert(1) for `git insert`).
#   make-man-page.sh <help2man> <out.N.gz> <page> <N> <page.h2m> <summary> <quorlane> [<subcommand>]
# The output appears only when the page was made whole.
set -euo pipefail
if [ $# -lt 7 ] || [ $# -gt 8 ]; then
  echo "usage: $0 <help2man> <out.N.gz> <page> <N> <page.h2m> <summary> <quorlane> [<subcommand>]" >&2
  exit 2
fi
help2man=$1 out=$2 page=$3 section=$4 include=$5 summary=$6 command=$7 subcommand=${8:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$help2man" --no-info --no-discard-stderr --section="$section" --source=Quorlane --name="$summary" \
  --help-option="${subcommand:+$subcommand }--help" --version-option="${subcommand:+$subcommand }--version" \
  --include="$include" --output="$work/page" "$command"
title=$(tr '[:lower:]' '[:upper:]' <<<"$page")
sed -e "s/^\.TH [^ ]* /.TH ${title//-/\\\\-} /" -e "/^\.SH NAME\$/{n;s/^[^ ]* \\\\- /${page//-/\\\\-} \\\\- /}" \
  "$work/page" >"$work/fixed"
grep -q "^${page//-/\\\\-} \\\\- " "$work/fixed" || { echo "make-man-page.sh: $page: no NAME line in help2man's page" >&2; exit 1; }
gzip -9n <"$work/fixed" >"$work/page.gz"
mkdir -p "$(dirname "$out")"
mv "$work/page.gz" "$out"

#!/bin/bash
# shellcheck disable=SC2016 # commands for the root and sh -c: expanded there
# The build and its main checks on a fresh Debian 13 (trixie), against the
# images this machine built:
#
#   debian13-stage.sh <images folder> <output folder>
#
# In a clean trixie root (Test/Debian/debian-root.sh, cached as
# <output folder>/../debian-roots/trixie.tar; its apt downloads kept in
# <output folder>/../debian-roots/trixie-archives), with a copy of this
# checkout's files at /src: scripts/install-deps.sh, then `make images`,
# the host unit tests (not the slow rebuilds), `make qemu-test` (every QEMU scenario, the patched
# level word, the counting plugin's check) and `make format-check`, each
# logged to <output folder>/<step>.log. Then Quorlane.efi, Quorlane.ffs and
# DebugMask.efi built there must equal, byte for byte, those of <images
# folder>. One line a step; exits non-zero when any failed.
#
# JOBS inside the root: nproc (under taskset, the CPUs it may use).
# Needs root (debootstrap, chroot); run by a user, it asks sudo.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_root=$(cd "$here/../.." && pwd)

if [ $# -ne 2 ]; then
  echo "usage: $0 <images folder> <output folder>" >&2
  exit 2
fi
images=$(cd "$1" && pwd) || exit 1
mkdir -p "$2"
out=$(cd "$2" && pwd)
cache=$(dirname "$out")/debian-roots
root=$out/root
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
readonly IMAGES=(Quorlane.efi Quorlane.ffs DebugMask.efi)

passed=0
failed=0
result () {
  if [ "$1" = 0 ]; then
    echo "PASS debian13: $2"
    passed=$((passed + 1))
  else
    echo "FAIL debian13: $2${3:+ ($3)}"
    failed=$((failed + 1))
  fi
}
finish () {
  echo "debian13: $passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit
}

for image in "${IMAGES[@]}"; do
  if [ ! -s "$images/$image" ]; then
    echo "debian13-stage.sh: no $images/$image to compare with (make images first)" >&2
    exit 1
  fi
done
git -C "$source_root" rev-parse --is-inside-work-tree >/dev/null 2>&1 || {
  echo "debian13-stage.sh: $source_root is not a git checkout (format-check and the package need one)" >&2
  exit 1
}

start=$SECONDS
make_root () {
  $SUDO "$here/debian-root.sh" --cache "$cache" trixie "$1" >>"$out/root.log" 2>&1
}
: >"$out/root.log"
# The root is made twice: what a run left in it must be gone the second
# time, and a folder that is not such a root must never be removed.
rm -rf "$out/foreign"
mkdir -p "$out/foreign"
touch "$out/foreign/keep"
if ! make_root "$root"; then
  result 1 "a clean Debian 13 root" "log: $out/root.log"
  finish
fi
rc=0
$SUDO "$here/debian-root.sh" --run "$root" touch /left-behind >>"$out/root.log" 2>&1 &&
  make_root "$root" && [ ! -e "$root/left-behind" ] && [ -x "$root/usr/bin/apt-get" ] || rc=$?
! make_root "$out/foreign" && [ -e "$out/foreign/keep" ] || rc=1
grep -q " $root/" /proc/self/mountinfo && rc=1
result "$rc" "debian-root.sh: a fresh root each call, nothing left mounted, a foreign folder kept" \
  "$( [ "$rc" = 0 ] || echo "log: $out/root.log")"
rm -rf "$out/foreign"

# This checkout's files as they stand (tracked and untracked, not ignored:
# no build folder), committed once in the root with HEAD's dates, which the
# package's timestamps come from.
mkdir -p "$root/src"
(cd "$source_root" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
  tar --null -T - -cf -) | tar -C "$root/src" -xf -
head_date=$(git -C "$source_root" log -1 --format=%aD 2>/dev/null || date -R)

in_root () {
  $SUDO "$here/debian-root.sh" --run --bind "$cache/trixie-archives:/var/cache/apt/archives" "$root" \
    QUORLANE_DEBIAN13="${QUORLANE_DEBIAN13:-}" CI="${CI:-}" bash -c "cd /src && $1"
}

# step <name> <log name> <command in the root>
step () {
  local rc=0 began=$SECONDS
  in_root "$3" >"$out/$2.log" 2>&1 || rc=$?
  result "$rc" "$1, $((SECONDS - began)) s" "$( [ "$rc" = 0 ] || echo "exit $rc, log: $out/$2.log")"
  return "$rc"
}

if ! step "scripts/install-deps.sh: the package list installs" deps \
     "scripts/install-deps.sh && git init -q && git add -A &&
      GIT_AUTHOR_DATE='$head_date' GIT_COMMITTER_DATE='$head_date' git -c user.name=Quorlane -c user.email=quorlane@localhost commit -q -m tree"; then
  finish
fi
if step "make images" images 'make JOBS=$(nproc) images'; then
  # The host build and every host test but the two labelled slow (each
  # rebuilds the firmware twice: 8 minutes on 2 cores; the comparison below
  # is the reproducibility that matters here).
  step "host unit tests (all but the slow rebuilds)" host-test \
    'cmake --no-warn-unused-cli --preset host -B build/host -DQUORLANE_OUTPUT_DIR=/src/build \
       -DQUORLANE_IMAGE_DIR=/src/build >/dev/null && cmake --build build/host -j $(nproc) &&
     ctest --preset host --test-dir build/host -j $(nproc) -LE slow'
  step "QEMU scenarios, patched level word, counting plugin" qemu-test 'make JOBS=$(nproc) qemu-test'
  for image in "${IMAGES[@]}"; do
    rc=0
    cmp "$images/$image" "$root/src/build/$image" >"$out/cmp-$image.log" 2>&1 || rc=$?
    result "$rc" "$image the same as this machine's, byte for byte" \
      "$( [ "$rc" = 0 ] || echo "$(sha256sum "$images/$image" | cut -c1-16) here, $(sha256sum "$root/src/build/$image" | cut -c1-16) on Debian 13")"
  done
fi
step "make format-check" format-check 'make format-check'
echo "debian13: $((SECONDS - start)) s in all"
finish

#!/usr/bin/env bash
# Checks that a Linux executable is built for the given processor and is fully
# static: no program interpreter (PT_INTERP) and no shared library (NEEDED),
# so it runs on any Linux of that processor, whatever its C library.
# Usage: scripts/check-static.sh BINARY x86_64|aarch64
set -euo pipefail

fail() {
  echo "check-static: $*" >&2
  exit 1
}

[ $# -eq 2 ] || fail "usage: scripts/check-static.sh BINARY x86_64|aarch64"
binary=$1 arch=$2
command -v readelf >/dev/null || fail "readelf is missing (scripts/setup-debian.sh installs binutils)"
headers="$(readelf -h -l -d -W "$binary")" || fail "readelf cannot read $binary"
machine="$(sed -n 's/^ *Machine: *//p' <<<"$headers")"
case $arch:$machine in
  x86_64:"Advanced Micro Devices X86-64" | aarch64:AArch64) ;;
  *) fail "$binary is built for '$machine', not $arch" ;;
esac
if grep -E '^ *INTERP ' <<<"$headers"; then fail "$binary asks for a program interpreter"; fi
if grep -E '\(NEEDED\)' <<<"$headers"; then fail "$binary needs shared libraries"; fi
echo "check-static: $binary is a static $arch executable"

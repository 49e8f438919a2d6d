#!/usr/bin/env bash
# Installs the npm packages pinned in a folder's package-lock.json into a
# folder of the build tree with npm ci, again whenever the lock file changes
# (or the program it is for is missing). Progress and errors go to standard
# error, each behind NAME.
# Usage: scripts/npm-pinned.sh NAME PACKAGE_DIR OUT_DIR PROGRAM
#   PACKAGE_DIR  holds package.json and package-lock.json
#   PROGRAM      the file, relative to OUT_DIR, that must be there afterwards
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 NAME PACKAGE_DIR OUT_DIR PROGRAM" >&2; exit 2; }
name=$1 packages=$2 out=$3 program=$3/$4

fail() {
  echo "$name: $*" >&2
  exit 1
}

lock="$packages/package-lock.json"
if ! cmp -s "$lock" "$out/installed-lock.json" || [ ! -x "$program" ]; then
  command -v npm >/dev/null || fail "npm is missing (scripts/setup-debian.sh installs it)"
  mkdir -p "$out"
  rm -rf "$out/node_modules" "$out/installed-lock.json"
  cp "$packages/package.json" "$lock" "$out/"
  echo "$name: installing what ${lock#"$(pwd)"/} pins into $out" >&2
  (cd "$out" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) >&2 ||
    fail "could not install what $lock pins with npm ci"
  [ -x "$program" ] || fail "npm ci finished but $program is not there"
  cp "$lock" "$out/installed-lock.json"
fi

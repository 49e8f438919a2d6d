#!/usr/bin/env bash
# Unpacks a release archive made by scripts/package.sh in a scratch folder and
# runs the tool from there: exactly the expected files, `--version` giving the
# archive's version, and the bundled example workspace patched to the bytes
# the tests expect. The tool's runs write the fixed run log,
# /tmp/flutter_tool_log.txt: as root on Linux they get a /tmp of their own (a
# mount namespace with its own tmpfs), so the machine's log is never touched;
# elsewhere the log found there is saved and put back at the end.
# RUNNER, when given, is the command the tool is run with: an emulator such as
# qemu-aarch64-static for an archive made for another processor, or
# `arch -x86_64` for the Intel half of a universal macOS binary.
# Usage: tests/install/archive_round_trip.sh ARCHIVE [RUNNER [ARGUMENT...]]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
archive="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
runner=("${@:2}")

fail() {
  echo "archive round trip: $(basename "$archive"): $*" >&2
  exit 1
}

name="$(basename "$archive" .tar.gz)"
version="$(echo "$name" | sed -n 's/^flutter-cocos-link-\([0-9][0-9.]*\)-.*/\1/p')"
[ -n "$version" ] || fail "the name does not say the version"

log=/tmp/flutter_tool_log.txt
own_tmp=""
if [ "$(id -u)" -eq 0 ] && unshare -m sh -c 'mount -t tmpfs tmpfs /tmp' >/dev/null 2>&1; then
  own_tmp=1
fi

# Without symbolic links in its path (macOS's TMPDIR has one), so the paths
# the tool writes are the ones expected; outside /tmp where the runs get their
# own, which hides the machine's.
if [ -n "$own_tmp" ]; then
  scratch="$(mktemp -d /var/tmp/fcl-archive.XXXXXX)"
else
  scratch="$(mktemp -d "${TMPDIR:-/tmp}/fcl-archive.XXXXXX")"
fi
scratch="$(cd "$scratch" && pwd -P)"
if [ -z "$own_tmp" ] && [ -f "$log" ]; then cp -p "$log" "$scratch/saved-log"; fi
restore_log() {
  if [ -z "$own_tmp" ]; then
    if [ -f "$scratch/saved-log" ]; then cp -p "$scratch/saved-log" "$log"; else rm -f "$log"; fi
  fi
  rm -rf "$scratch"
}
trap restore_log EXIT

# Runs the command given in the current folder, where the tool's run log is
# private; the log it leaves is copied to $scratch/log.
run_tool() {
  rm -f "$scratch/log"
  if [ -n "$own_tmp" ]; then
    unshare -m sh -c 'mount -t tmpfs tmpfs /tmp || exit 97
      "$@"; rc=$?
      if [ -f /tmp/flutter_tool_log.txt ]; then cp /tmp/flutter_tool_log.txt "$0"; fi
      exit $rc' "$scratch/log" "$@"
  else
    local rc=0
    "$@" || rc=$?
    if [ -f "$log" ]; then cp "$log" "$scratch/log"; fi
    return $rc
  fi
}
mkdir "$scratch/unpacked"
tar -x -z -f "$archive" -C "$scratch/unpacked" || fail "does not unpack"

listing="$(cd "$scratch/unpacked" && find . -type f | LC_ALL=C sort)"
# The static Linux builds carry musl's licence beside the tool's.
musl=""
case $name in
  *-linux-*) musl="
./$name/share/doc/flutter-cocos-link/musl-COPYRIGHT" ;;
esac
# Beside the README, what its links lead to: the changelog, the licence and
# the documents.
docs="$(cd "$root/doc" && for f in *.md demo.svg flutter-cocos-link.1.in; do echo "./$name/doc/$f"; done |
  LC_ALL=C sort)"
expected="./$name/CHANGELOG.md
./$name/LICENSE
./$name/README.md
./$name/bin/flutter-cocos-link
$docs
./$name/share/bash-completion/completions/flutter-cocos-link
./$name/share/doc/flutter-cocos-link/LICENSE$musl
./$name/share/fish/vendor_completions.d/flutter-cocos-link.fish
./$name/share/man/man1/flutter-cocos-link.1
./$name/share/zsh/site-functions/_flutter-cocos-link"
[ "$listing" = "$expected" ] || fail "holds
$listing
instead of
$expected"
# Every relative link of the README leads to a file in the archive.
unpacked="$scratch/unpacked/$name"
for link in $(grep -o '](\([^)#:]*[)#]\)' "$unpacked/README.md" | sed 's/^](//; s/[)#]$//'); do
  [ -f "$unpacked/$link" ] || fail "the README's link $link leads to no file in the archive"
done
tool="$scratch/unpacked/$name/bin/flutter-cocos-link"
[ -x "$tool" ] || fail "bin/flutter-cocos-link cannot be run"
# (bash 3.2, macOS's, takes an empty array under set -u only in this form)
got="$(run_tool ${runner[@]+"${runner[@]}"} "$tool" --version)" || fail "--version failed"
[ "$got" = "flutter-cocos-link $version" ] || fail "--version says '$got'"

# The example: the tool copied into a copy of the example workspace and run
# there without arguments, as a user would.
workspace="$scratch/workspace"
cp -R "$root/examples/workspace" "$workspace"
cp "$tool" "$workspace/"
(cd "$workspace" && run_tool ${runner[@]+"${runner[@]}"} ./flutter-cocos-link >"$scratch/out" 2>&1) ||
  fail "the example run failed: $(cat "$scratch/out"; tail -n 1 "$scratch/log" 2>/dev/null)"
project="$workspace/cocos_game/build/jsb-default/frameworks/runtime-src/proj.ios_mac/HelloJavascript.xcodeproj/project.pbxproj"
sed "s|@ROOT@|$workspace|g" "$root/tests/data/example_workspace_expected.xml" >"$scratch/expected"
cmp -s "$scratch/expected" "$project" || fail "the example's project file is not what the tests expect"
echo "archive round trip: $(basename "$archive"): unpacked, --version and the example run"

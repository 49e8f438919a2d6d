#!/usr/bin/env bash
# Unpacks a release archive made by scripts/package.sh in a scratch folder and
# runs the tool from there: exactly the expected files, `--version` giving the
# archive's version, and the bundled example workspace patched to the bytes
# the tests expect. The run writes the fixed run log, /tmp/flutter_tool_log.txt.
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

# Without symbolic links in its path (macOS's TMPDIR has one), so the paths
# the tool writes are the ones expected.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/fcl-archive.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
scratch="$(cd "$scratch" && pwd -P)"
mkdir "$scratch/unpacked"
tar -x -z -f "$archive" -C "$scratch/unpacked" || fail "does not unpack"

listing="$(cd "$scratch/unpacked" && find . -type f | LC_ALL=C sort)"
# The static Linux builds carry musl's licence beside the tool's.
musl=""
case $name in
  *-linux-*) musl="
./$name/share/doc/flutter-cocos-link/musl-COPYRIGHT" ;;
esac
expected="./$name/README.md
./$name/bin/flutter-cocos-link
./$name/share/bash-completion/completions/flutter-cocos-link
./$name/share/doc/flutter-cocos-link/LICENSE$musl
./$name/share/fish/vendor_completions.d/flutter-cocos-link.fish
./$name/share/man/man1/flutter-cocos-link.1
./$name/share/zsh/site-functions/_flutter-cocos-link"
[ "$listing" = "$expected" ] || fail "holds
$listing
instead of
$expected"
tool="$scratch/unpacked/$name/bin/flutter-cocos-link"
[ -x "$tool" ] || fail "bin/flutter-cocos-link cannot be run"
# (bash 3.2, macOS's, takes an empty array under set -u only in this form)
got="$(${runner[@]+"${runner[@]}"} "$tool" --version)" || fail "--version failed"
[ "$got" = "flutter-cocos-link $version" ] || fail "--version says '$got'"

# The example: the tool copied into a copy of the example workspace and run
# there without arguments, as a user would.
workspace="$scratch/workspace"
cp -R "$root/examples/workspace" "$workspace"
cp "$tool" "$workspace/"
(cd "$workspace" && ${runner[@]+"${runner[@]}"} ./flutter-cocos-link >"$scratch/out" 2>&1) ||
  fail "the example run failed: $(cat "$scratch/out"; tail -n 1 /tmp/flutter_tool_log.txt 2>/dev/null)"
project="$workspace/cocos_game/build/jsb-default/frameworks/runtime-src/proj.ios_mac/HelloJavascript.xcodeproj/project.pbxproj"
sed "s|@ROOT@|$workspace|g" "$root/tests/data/example_workspace_expected.xml" >"$scratch/expected"
cmp -s "$scratch/expected" "$project" || fail "the example's project file is not what the tests expect"
echo "archive round trip: $(basename "$archive"): unpacked, --version and the example run"

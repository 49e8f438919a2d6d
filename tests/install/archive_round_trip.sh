#!/usr/bin/env bash
# Unpacks a release archive made by scripts/package.sh in a scratch folder and
# runs the tool from there: exactly the expected files, `--version` giving the
# archive's version, and the bundled example workspace patched to the bytes
# the tests expect. The run writes the fixed run log, /tmp/flutter_tool_log.txt.
# Usage: tests/install/archive_round_trip.sh ARCHIVE
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
archive="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"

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
expected="./$name/README.md
./$name/bin/flutter-cocos-link
./$name/share/bash-completion/completions/flutter-cocos-link
./$name/share/fish/vendor_completions.d/flutter-cocos-link.fish
./$name/share/man/man1/flutter-cocos-link.1
./$name/share/zsh/site-functions/_flutter-cocos-link"
[ "$listing" = "$expected" ] || fail "holds
$listing
instead of
$expected"
tool="$scratch/unpacked/$name/bin/flutter-cocos-link"
[ -x "$tool" ] || fail "bin/flutter-cocos-link cannot be run"
got="$("$tool" --version)" || fail "--version failed"
[ "$got" = "flutter-cocos-link $version" ] || fail "--version says '$got'"

# The example: the tool copied into a copy of the example workspace and run
# there without arguments, as a user would.
workspace="$scratch/workspace"
cp -R "$root/examples/workspace" "$workspace"
cp "$tool" "$workspace/"
(cd "$workspace" && ./flutter-cocos-link >"$scratch/out" 2>&1) ||
  fail "the example run failed: $(cat "$scratch/out"; tail -n 1 /tmp/flutter_tool_log.txt 2>/dev/null)"
project="$workspace/cocos_game/build/jsb-default/frameworks/runtime-src/proj.ios_mac/HelloJavascript.xcodeproj/project.pbxproj"
sed "s|@ROOT@|$workspace|g" "$root/tests/data/example_workspace_expected.xml" >"$scratch/expected"
cmp -s "$scratch/expected" "$project" || fail "the example's project file is not what the tests expect"
echo "archive round trip: $(basename "$archive"): unpacked, --version and the example run"

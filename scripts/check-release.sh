#!/usr/bin/env bash
# Checks what a release is made of, without making one: the static Linux
# builds for x86_64 and aarch64 (musl, made with Zig from scripts/zig.sh),
# each checked to need no program interpreter and no shared library; their
# archives packed by scripts/package.sh with GNU tar and with bsdtar, each
# unpacked and run (the aarch64 one under qemu-aarch64-static on another
# processor); the Homebrew formula filled in with a placeholder URL and hash,
# read by Ruby, and its test block run against the x86_64 build; and the
# workflow files checked against the workflow schema.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "check-release: $*" >&2
  exit 1
}

# The presets find Zig where scripts/zig.sh puts it.
scripts/zig.sh >/dev/null

out=build/release-check
rm -rf "$out"
for arch in x86_64 aarch64; do
  cmake --workflow --preset "linux-static-$arch"
  build="build/linux-static-$arch"
  scripts/check-static.sh "$build/flutter-cocos-link" "$arch"

  runner=()
  if [ "$(uname -m)" != "$arch" ]; then
    command -v "qemu-$arch-static" >/dev/null ||
      fail "qemu-$arch-static is missing (scripts/setup-debian.sh installs qemu-user-static)"
    runner=("qemu-$arch-static")
  fi
  for tar in tar bsdtar; do
    command -v "$tar" >/dev/null || fail "$tar is missing (scripts/setup-debian.sh installs it)"
    archive="$(TAR=$tar scripts/package.sh "$build" "linux-$arch" "$out/$tar")"
    tests/install/archive_round_trip.sh "$archive" ${runner[@]+"${runner[@]}"}
  done
done

build=build/linux-static-x86_64
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
formula="$out/flutter-cocos-link.rb"
scripts/fill-formula.sh "$version" "https://example.invalid/flutter-cocos-link-$version.tar.gz" \
  "$(printf '%064d' 0)" https://example.invalid >"$formula"
ruby -c "$formula"
ruby tests/install/formula_test_block.rb "$formula" "$build" "$version"

scripts/check-workflows.sh

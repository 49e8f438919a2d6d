#!/usr/bin/env bash
# Installs what the build, the tests, the benchmarks, the fuzzers and the
# packaging checks need on a Debian machine, skipping packages that are
# already there. The packaging checks: mandoc lints the manual page, bash, zsh
# and fish run the completion tests, ruby checks the Homebrew formula, and
# bsdtar (libarchive-tools) packs the release archive as macOS's tar does.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev
          libbenchmark-dev util-linux python3 strace mandoc zsh fish ruby libarchive-tools)
# The static Linux release builds (scripts/check-release.sh): llvm-14 for
# llvm-ar-14 and llvm-strip-14, which read aarch64 objects, binutils for
# readelf, and qemu-user-static to run the aarch64 build on another processor.
packages+=(llvm-14 binutils qemu-user-static)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js runs the macOS dialog scripts in the tests, and npm installs the
# macOS cross compiler. Only what is missing: Debian's npm package conflicts
# with a Node.js from elsewhere that brings its own npm.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

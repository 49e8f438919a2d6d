#!/usr/bin/env bash
# Installs what a Debian machine needs, skipping packages that are already
# there. Usage: scripts/setup-debian.sh [build|test]
#   build  what building the tool needs (scripts/example.sh);
#   test   that and what the tests, the benchmarks, the fuzzers and the
#          packaging checks need (scripts/test.sh; the default).
# In the test set: GoogleTest and Google Benchmark; clang and its runtime for
# the fuzzers; strace and util-linux for the interrupted runs; acl (setfacl)
# gives the save's test folders a default access control list; mandoc lints the
# manual page; bash, zsh, fish and tmux run the completion tests; ruby checks
# the Homebrew formula; bsdtar (libarchive-tools) packs the release archive as
# macOS's tar does; the static Linux release builds need llvm-14 (llvm-ar-14
# and llvm-strip-14 read aarch64 objects), binutils (readelf) and
# qemu-user-static (runs the aarch64 build); Node.js runs the macOS dialog
# scripts in the tests, and npm installs the Zig cross compiler and the
# workflow checker; asciinema records the demonstration run
# (scripts/record-demo.sh, which npm's svg-term-cli renders).
set -euo pipefail
build_set=(cmake ninja-build g++)
test_set=(clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev util-linux
          python3 strace mandoc zsh fish tmux ruby libarchive-tools
          acl llvm-14 binutils qemu-user-static asciinema)

set_name=${1:-test}
case $set_name in
  build) packages=("${build_set[@]}") ;;
  test) packages=("${build_set[@]}" "${test_set[@]}") ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Only what is missing: Debian's npm package conflicts with a Node.js from
# elsewhere that brings its own npm.
if [ "$set_name" = test ]; then
  command -v node >/dev/null || missing+=(nodejs)
  command -v npm >/dev/null || missing+=(npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

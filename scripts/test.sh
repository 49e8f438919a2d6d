#!/usr/bin/env bash
# Builds and runs every test: the debug build, the release check (the static
# Linux builds for x86_64 and aarch64, their archives packed, unpacked and
# run, the aarch64 one under qemu; the Homebrew formula; the workflow files),
# the compile check for macOS (both architectures, with a pinned cross
# compiler installed into the build tree), the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then a minute of each fuzz
# target. Fails when any test, check or the macOS build fails or the fuzzers
# find anything.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh test
cmake --workflow --preset dev
scripts/check-release.sh
scripts/macos-check.sh
cmake --workflow --preset asan
# A bounded run of every fuzz target (a minute each); a finding fails the run.
fuzz/run.sh 60

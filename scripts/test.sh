#!/usr/bin/env bash
# The everyday test command: installs what the tests need (on Debian, what is
# missing), builds the debug preset and runs every test that shows a
# behaviour, as many at once as the machine has cores: the unit tables, the
# corpus round trips, the end-to-end runs of the real tool (a bounded
# interrupted-run matrix among them), the completions, the manual page and the
# install rules. The slow tests (label slow), the release check, the macOS
# compile check, the sanitizers and the fuzzers are scripts/check.sh's.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh test
jobs="$(nproc 2>/dev/null || echo 2)"
cmake --preset dev
# The two readers of Xcode project files from npm that EndToEndXcodeReaders
# runs on what the tool writes (skipped where they are missing).
scripts/npm-pinned.sh pbxproj-readers scripts/pbxproj-readers build/dev/pbxproj-readers \
  node_modules/xcode
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

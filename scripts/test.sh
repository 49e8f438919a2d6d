#!/usr/bin/env bash
# Builds and runs every test: the debug build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then a minute of each fuzz
# target. Fails when any test fails or the fuzzers find anything.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake --workflow --preset dev
cmake --workflow --preset asan
# A bounded run of every fuzz target (a minute each); a finding fails the run.
fuzz/run.sh 60

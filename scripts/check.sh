#!/usr/bin/env bash
# The full check, which CI runs (.ci/run): scripts/test.sh, then
#  - the slow tests (label slow: the interrupted runs stopped at every
#    file-changing call of two projects);
#  - the release check (scripts/check-release.sh: the static Linux builds and
#    their archives, the Homebrew formula, the workflow files);
#  - the macOS compile check (scripts/macos-check.sh);
#  - the tests built with AddressSanitizer and UndefinedBehaviorSanitizer;
#  - a minute of each fuzz target (fuzz/run.sh; a finding fails the check).
# These stages do not depend on each other, so they run side by side in lanes:
# on fewer than four cores two (the single-core stop-point matrix and then the
# fuzzers beside the builds), else four. Each stage's output goes to
# build/check/STAGE.log; the end of a failed stage's log is printed. Fails when
# any stage fails.
#
# Given stage names (slow, release, macos, sanitizers, fuzz), runs only those,
# one after another, after installing what is missing: CI runs each stage as a
# job of its own this way.
# Usage: scripts/check.sh [STAGE...]
set -euo pipefail
cd "$(dirname "$0")/.."
begin=$SECONDS
logs=build/check

# Runs stage $1 (the command after it), its output in its log (and shown as
# it comes when the stages run one at a time).
alone=""
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "check: $name started"
  if [ -n "$alone" ]; then
    "$@" 2>&1 | tee "$logs/$name.log" || status=1
  else
    "$@" >"$logs/$name.log" 2>&1 || status=$?
  fi
  if [ $status -eq 0 ]; then
    echo "check: $name passed in $((SECONDS - start)) s"
  else
    echo "check: $name FAILED after $((SECONDS - start)) s; the end of $logs/$name.log:"
    tail -n 60 "$logs/$name.log" | sed "s/^/  $name: /"
    return 1
  fi
}

# Runs the stages named as arguments one after another, up to the first that fails.
lane() {
  local name
  for name in "$@"; do
    case $name in
      slow) stage slow ctest --preset slow -j "$cores" ;;
      release) stage release scripts/check-release.sh ;;
      macos) stage macos scripts/macos-check.sh ;;
      sanitizers) stage sanitizers cmake --workflow --preset asan ;;
      fuzz) stage fuzz fuzz/run.sh 60 ;;
      *) echo "check: no stage $name (slow, release, macos, sanitizers, fuzz)" >&2; false ;;
    esac || return 1
  done
}

cores="$(nproc 2>/dev/null || echo 2)"
if [ $# -gt 0 ]; then
  alone=1
  scripts/setup-debian.sh test
  rm -rf "$logs"
  mkdir -p "$logs"
  for name in "$@"; do
    if [ "$name" = slow ]; then
      cmake --preset dev >/dev/null
      cmake --build --preset dev -j "$cores"
    fi
  done
  lane "$@"
  exit
fi

scripts/test.sh
echo "check: scripts/test.sh passed in $((SECONDS - begin)) s"
# Zig installed once, before two lanes use it.
scripts/zig.sh >/dev/null
rm -rf "$logs"
mkdir -p "$logs"
if [ "$cores" -lt 4 ]; then
  lanes=("slow fuzz" "release macos sanitizers")
else
  lanes=("slow" "release macos" "sanitizers" "fuzz")
fi
pids=()
for stages in "${lanes[@]}"; do
  lane $stages &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
if [ $status -ne 0 ]; then
  echo "check: FAILED after $((SECONDS - begin)) s"
  exit 1
fi
echo "check: every stage passed in $((SECONDS - begin)) s"

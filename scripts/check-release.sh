#!/usr/bin/env bash
# Checks what a release is made of, without making one: the Linux release
# build (libstdc++ and libgcc linked in); its archive packed by
# scripts/package.sh with GNU tar and with bsdtar, each unpacked and run; the
# Homebrew formula filled in with a placeholder URL and hash, read by Ruby,
# and its test block run against that build; and the workflow files checked
# against the workflow schema.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "check-release: $*" >&2
  exit 1
}

cmake --workflow --preset linux-release
build=build/linux-release
if readelf -d "$build/flutter-cocos-link" | grep -E 'NEEDED.*(libstdc\+\+|libgcc_s)'; then
  fail "the release binary needs the shared libstdc++ or libgcc"
fi
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"

out=build/release-check
rm -rf "$out"
for tar in tar bsdtar; do
  command -v "$tar" >/dev/null || fail "$tar is missing (scripts/setup-debian.sh installs it)"
  archive="$(TAR=$tar scripts/package.sh "$build" linux-x86_64 "$out/$tar")"
  tests/install/archive_round_trip.sh "$archive"
done

formula="$out/flutter-cocos-link.rb"
scripts/fill-formula.sh "$version" "https://example.invalid/flutter-cocos-link-$version.tar.gz" \
  "$(printf '%064d' 0)" https://example.invalid >"$formula"
ruby -c "$formula"
ruby tests/install/formula_test_block.rb "$formula" "$build" "$version"

scripts/check-workflows.sh

#!/usr/bin/env bash
# Packs a build of the tool as a release archive, laid out like the install
# prefix inside one folder named as the archive:
#   flutter-cocos-link-VERSION-PLATFORM/
#     bin/flutter-cocos-link
#     share/man/man1/flutter-cocos-link.1
#     share/bash-completion/completions/flutter-cocos-link
#     share/doc/flutter-cocos-link/LICENSE
#     share/doc/flutter-cocos-link/musl-COPYRIGHT   (static Linux builds)
#     share/zsh/site-functions/_flutter-cocos-link
#     share/fish/vendor_completions.d/flutter-cocos-link.fish
#     README.md, CHANGELOG.md, LICENSE
#     doc/   (the documents the README links to, and the recorded run)
# The executable is stripped (with the build's own strip, which reads its
# target's binaries: llvm-strip-14 for the static Linux builds); on macOS it is
# then signed again ad hoc, since stripping voids the signature that Apple
# silicon requires. Works with GNU
# tar and with bsdtar (macOS's tar); TAR names another tar to use.
#
# Usage: scripts/package.sh BUILD_DIR PLATFORM [OUT_DIR]
# writes OUT_DIR/flutter-cocos-link-VERSION-PLATFORM.tar.gz (OUT_DIR defaults
# to BUILD_DIR), VERSION being the CMake project's, and prints its path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

fail() {
  echo "package: $*" >&2
  exit 1
}

[ $# -ge 2 ] && [ $# -le 3 ] || fail "usage: scripts/package.sh BUILD_DIR PLATFORM [OUT_DIR]"
build="$(cd "$1" && pwd)" || fail "no build folder $1"
platform=$2
out="$(mkdir -p "${3:-$build}" && cd "${3:-$build}" && pwd)"
tar=${TAR:-tar}

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt" 2>/dev/null)"
[ -n "$version" ] || fail "$build/CMakeCache.txt gives no project version: is it a configured build?"
name="flutter-cocos-link-$version-$platform"

stage="$(mktemp -d "${TMPDIR:-/tmp}/fcl-package.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/$name" --strip >/dev/null ||
  fail "cmake --install $build failed (is the tool built?)"
cp "$root/README.md" "$stage/$name/"
# What the README's links lead to, so they work in the unpacked archive too.
cp "$root/CHANGELOG.md" "$root/LICENSE" "$stage/$name/"
mkdir "$stage/$name/doc"
cp "$root"/doc/*.md "$root/doc/demo.svg" "$root/doc/flutter-cocos-link.1.in" "$stage/$name/doc/"
if [ "$(uname -s)" = Darwin ]; then
  codesign --force --sign - "$stage/$name/bin/flutter-cocos-link" ||
    fail "could not sign the stripped executable"
fi
# The same modes whatever the umask; owner and group are written as 0.
chmod -R u=rwX,go=rX "$stage/$name"
chmod 755 "$stage/$name/bin/flutter-cocos-link"

if "$tar" --version 2>/dev/null | grep -q 'GNU tar'; then
  owner=(--owner=0 --group=0 --numeric-owner)
else
  owner=(--uid 0 --gid 0 --numeric-owner)
fi
(cd "$stage" && find "$name" | LC_ALL=C sort) >"$stage/list"
archive="$out/$name.tar.gz"
# macOS's tar would add AppleDouble (._) files for extended attributes.
COPYFILE_DISABLE=1 "$tar" -c -f - -C "$stage" "${owner[@]}" --no-recursion -T "$stage/list" |
  gzip -n -9 >"$archive.part" || fail "$tar could not pack $name"
mv "$archive.part" "$archive"
echo "$archive"

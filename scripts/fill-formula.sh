#!/usr/bin/env bash
# Writes the Homebrew formula for one release to standard output: the
# template packaging/homebrew/flutter-cocos-link.rb with the source tarball's
# URL and SHA-256 and the project's home page filled in. The formula states no
# version: Homebrew reads it from the URL, whose file name must therefore end
# in -VERSION.tar.gz.
# Usage: scripts/fill-formula.sh VERSION TARBALL_URL SHA256 HOMEPAGE
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

fail() {
  echo "fill-formula: $*" >&2
  exit 1
}

[ $# -eq 4 ] || fail "usage: scripts/fill-formula.sh VERSION TARBALL_URL SHA256 HOMEPAGE"
version=$1 url=$2 sha256=$3 homepage=$4
[[ $version =~ ^[0-9]+(\.[0-9]+)*$ ]] || fail "'$version' is not a version number"
[[ $sha256 =~ ^[0-9a-f]{64}$ ]] || fail "'$sha256' is not a SHA-256 in lower-case hex"
for value in "$url" "$homepage"; do
  case $value in
    *[[:space:]\"\\\|\&#{}]*) fail "'$value' holds a character that a formula URL should not" ;;
    http://?* | https://?*) ;;
    *) fail "'$value' is not an http(s) URL" ;;
  esac
done
[[ ${url##*/} == *-"$version".tar.gz ]] ||
  fail "the URL's file name '${url##*/}' does not end in -$version.tar.gz, so Homebrew would not read the version $version from it"

# The values hold no "|", "&" or "\" (checked above), so sed takes them as they are.
sed -e "s|@URL@|$url|g" -e "s|@SHA256@|$sha256|g" \
    -e "s|@HOMEPAGE@|$homepage|g" "$root/packaging/homebrew/flutter-cocos-link.rb"

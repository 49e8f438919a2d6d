#!/usr/bin/env bash
# Writes the Homebrew formula for one release to standard output: the
# template packaging/homebrew/flutter-cocos-link.rb with its version, the
# source tarball's URL and SHA-256, and the project's home page filled in.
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

# The values hold no "|", "&" or "\" (checked above), so sed takes them as they are.
sed -e "s|@VERSION@|$version|g" -e "s|@URL@|$url|g" -e "s|@SHA256@|$sha256|g" \
    -e "s|@HOMEPAGE@|$homepage|g" "$root/packaging/homebrew/flutter-cocos-link.rb"

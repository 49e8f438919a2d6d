#!/usr/bin/env bash
# Compiles every source file and every unit-test source for macOS, arm64 and
# x86_64 at the deployment target 11.0, and links the tool for both, with
# Zig's clang and libc++ (the macOS libc headers come with Zig). Warnings are
# errors, the availability annotations of libc++ and of the macOS headers are
# on and every availability warning with them (a call that needs a newer macOS
# fails), and libc++ leaves out its transitive includes (a missing include
# fails). Nothing is run: this only proves that Apple's toolchain would accept
# the code.
#
# The compiler is Zig from scripts/zig.sh, with the runtime libraries it builds
# in the cache folder that script names; its other cache stays in BUILD_DIR.
# Usage: scripts/macos-check.sh [BUILD_DIR]   (default build/macos-check)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "${1:-$root/build/macos-check}" && cd "${1:-$root/build/macos-check}" && pwd)"
# The oldest macOS the tool runs on, as CMakeLists.txt sets it.
deployment="$(sed -n 's/^set(CMAKE_OSX_DEPLOYMENT_TARGET "\([0-9.]*\)".*/\1/p' "$root/CMakeLists.txt")"

fail() {
  echo "macos-check: $*" >&2
  exit 1
}

[ -n "$deployment" ] || fail "no CMAKE_OSX_DEPLOYMENT_TARGET in CMakeLists.txt"
zig="$("$root/scripts/zig.sh")" || fail "no Zig toolchain"
ZIG_GLOBAL_CACHE_DIR="$("$root/scripts/zig.sh" --cache-dir)" || fail "no cache folder for Zig"
export ZIG_GLOBAL_CACHE_DIR ZIG_LOCAL_CACHE_DIR="$out/zig-cache"

# Third-party headers of the test sources, alone in a folder: the machine's
# /usr/include as a whole would let glibc's headers into a macOS compile.
third_party="$out/include"
rm -rf "$third_party"
mkdir -p "$third_party"
for name in gtest gmock; do
  found=""
  for dir in /usr/include /usr/local/include /opt/homebrew/include; do
    if [ -d "$dir/$name" ]; then
      found="$dir/$name"
      break
    fi
  done
  [ -n "$found" ] || fail "the $name headers are missing (scripts/setup-debian.sh installs them)"
  cp -R "$found" "$third_party/"
done

# A Ninja file: every object in parallel, and only what changed next time.
escape() { printf '%s' "$1" | sed -e 's/\$/$$/g' -e 's/ /$ /g' -e 's/:/$:/g'; }
warnings="-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror"
macos="-D_LIBCPP_REMOVE_TRANSITIVE_INCLUDES -U_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS"
macos+=" -Wunguarded-availability -Werror=unguarded-availability -Werror=unguarded-availability-new"
q_root="$(printf '%q' "$root")"
# The version the sources and tests are given, as CMake gives it.
version_number="$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version_number" ] || fail "no project version in CMakeLists.txt"
{
  echo "ninja_required_version = 1.10"
  echo "zig = $(printf '%q' "$zig")"
  echo "flags = -std=c++20 -O0 $warnings $macos -I$q_root/src -DFCL_VERSION='\"$version_number\"'"
  echo "test_flags = -I$q_root/tests -isystem $(printf '%q' "$third_party")" \
    "-DFCL_SOURCE_DIR='\"$root\"' -DFCL_TOOL_PATH='\"flutter-cocos-link\"'" \
    "-DFCL_FAKE_FLUTTER_OUTPUT='\"fake_flutter_output\"'" \
    "-DFCL_CORPUS_DIR='\"$root/tests/data/corpus\"'" \
    "-DFCL_PBXPROJ_READERS_DIR='\"$root/build/dev/pbxproj-readers\"'" \
    "-DFCL_MANUAL_PAGE='\"$root/build/macos-check/flutter-cocos-link.1\"'"
  echo "rule cxx"
  echo "  command = \$zig c++ -target \$target \$flags \$extra -MD -MF \$out.d -c \$in -o \$out"
  echo "  depfile = \$out.d"
  echo "  deps = gcc"
  echo "  description = \$target \$in"
  echo "rule link"
  echo "  command = \$zig c++ -target \$target \$in -o \$out"
  echo "  description = link \$out"
  for arch in aarch64 x86_64; do
    target="$arch-macos.$deployment"
    objects=()
    while IFS= read -r source; do
      object="$arch/${source%.cpp}.o"
      echo "build $(escape "$object"): cxx $(escape "$root/$source")"
      echo "  target = $target"
      if [[ "$source" == tests/* ]]; then
        echo "  extra = \$test_flags"
      elif [[ "$source" != src/run/main.cpp ]]; then
        objects+=("$(escape "$object")")
      fi
    done < <(cd "$root" && find src tests -name '*.cpp' | LC_ALL=C sort)
    echo "build $arch/flutter-cocos-link: link $arch/src/run/main.o ${objects[*]}"
    echo "  target = $target"
  done
} >"$out/build.ninja.new"
mv "$out/build.ninja.new" "$out/build.ninja"

jobs="$(nproc 2>/dev/null || echo 2)"
ninja -C "$out" -j "$jobs" -k 0 || fail "the code does not build for macOS (see the errors above)"
for arch in aarch64 x86_64; do
  [ -s "$out/$arch/flutter-cocos-link" ] || fail "no $arch tool was linked"
done
echo "macos-check: the tool and the tests compile for arm64 and x86_64 macOS $deployment"

#!/usr/bin/env bash
# Builds the tool alone (the `tool` preset: no tests, no benchmarks) and runs
# it on a scratch copy of the bundled example workspace: first a dry run,
# which shows each setting's old and new value and leaves the project file
# alone, then the run itself, then what the project file holds now. On Debian
# it first installs what the build needs, and nothing more.
set -euo pipefail
cd "$(dirname "$0")/.."
if command -v dpkg-query >/dev/null; then scripts/setup-debian.sh build; fi
cmake --preset tool >/dev/null
cmake --build --preset tool --target flutter-cocos-link
workspace=$(mktemp -d "${TMPDIR:-/tmp}/fcl-example.XXXXXX")
cp -R examples/workspace/. "$workspace/"
cp build/tool/flutter-cocos-link "$workspace/"
project=$(find "$workspace" -name project.pbxproj | head -n 1)
echo "Workspace: $workspace"
echo
echo "--- 1. what a run would change: ./flutter-cocos-link --dry-run (the project file is not written)"
(cd "$workspace" && ./flutter-cocos-link --dry-run)
echo
echo "--- 2. the run: ./flutter-cocos-link"
(cd "$workspace" && ./flutter-cocos-link)
echo
echo "--- its run log (/tmp/flutter_tool_log.txt)"
cat /tmp/flutter_tool_log.txt
echo
echo "--- 3. what the project file now holds (first build configuration, AppController.mm flags)"
for key in LD_RUNPATH_SEARCH_PATHS FRAMEWORK_SEARCH_PATHS CLANG_ENABLE_MODULES; do
  value=$(grep -o "<key>$key</key><string>[^<]*</string>" "$project" | head -n 1 |
          sed 's|.*<string>\(.*\)</string>|\1|')
  echo "$key = ${value:-(missing)}"
done
echo "build files with -fobjc-arc: $(grep -o '<key>COMPILER_FLAGS</key><string>-fobjc-arc</string>' "$project" | wc -l | tr -d ' ')"
echo
echo "The project file is now an XML property list (its first line: $(head -n 1 "$project"))."
echo "That is the form a run writes unless told otherwise: every property-list reader,"
echo "Xcode's included, reads it as it is, and Xcode turns it back into its own text"
echo "layout the next time it saves the project. For a project under version control,"
echo "run with --format xcode instead: the file keeps Xcode's layout and a diff shows"
echo "only the changed lines."

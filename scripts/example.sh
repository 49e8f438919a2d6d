#!/usr/bin/env bash
# Builds the tool alone (the `tool` preset: no tests, no benchmarks) and runs
# it on a scratch copy of the bundled example workspace, then shows what it
# changed in the Cocos project file. On Debian it first installs what the
# build needs, and nothing more.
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
echo "--- running $workspace/flutter-cocos-link"
(cd "$workspace" && ./flutter-cocos-link)
echo "--- run log (/tmp/flutter_tool_log.txt)"
cat /tmp/flutter_tool_log.txt
echo "--- what the project file now holds (first build configuration, AppController.mm flags)"
echo "form: $(head -n 1 "$project")"
for key in LD_RUNPATH_SEARCH_PATHS FRAMEWORK_SEARCH_PATHS CLANG_ENABLE_MODULES; do
  value=$(grep -o "<key>$key</key><string>[^<]*</string>" "$project" | head -n 1 |
          sed 's|.*<string>\(.*\)</string>|\1|')
  echo "$key = ${value:-(missing)}"
done
echo "build files with -fobjc-arc: $(grep -o '<key>COMPILER_FLAGS</key><string>-fobjc-arc</string>' "$project" | wc -l | tr -d ' ')"

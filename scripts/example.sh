#!/usr/bin/env bash
# Builds the tool and runs it on a scratch copy of the bundled example
# workspace, then shows what it changed in the Cocos project file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake --preset release >/dev/null
cmake --build --preset release --target flutter-cocos-link
workspace=$(mktemp -d "${TMPDIR:-/tmp}/fcl-example.XXXXXX")
cp -R examples/workspace/. "$workspace/"
cp build/release/flutter-cocos-link "$workspace/"
project=$(find "$workspace" -name project.pbxproj | head -n 1)
echo "Workspace: $workspace"
echo "--- running $workspace/flutter-cocos-link"
(cd "$workspace" && ./flutter-cocos-link)
echo "--- run log (/tmp/flutter_tool_log.txt)"
cat /tmp/flutter_tool_log.txt
echo "--- what the project file now holds (first build configuration, AppController.mm flags)"
python3 - "$project" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
print("form:", text.split("\n", 1)[0])
for key in ("LD_RUNPATH_SEARCH_PATHS", "FRAMEWORK_SEARCH_PATHS", "CLANG_ENABLE_MODULES"):
    m = re.search(r"<key>%s</key><string>([^<]*)</string>" % key, text)
    print(f"{key} = {m.group(1) if m else '(missing)'}")
print("build files with -fobjc-arc:", text.count("<key>COMPILER_FLAGS</key><string>-fobjc-arc</string>"))
PY

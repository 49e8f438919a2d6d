#!/usr/bin/env bash
# Records a real run of the tool for the README and writes
#   doc/demo.svg  the recording, an animated SVG;
#   doc/demo.md   the same run as text: the dry-run report, the run, the
#                 project file's `git diff` in Xcode's layout, the failure.
# To remake both after a change (commit them with it):
#   scripts/record-demo.sh              builds the tool and fake_flutter_output (dev preset)
#   scripts/record-demo.sh BUILD_DIR    takes both from BUILD_DIR instead
# The run happens in a copy of examples/workspace at /tmp/demo/workspace, a
# path that says nothing of the machine, since the tool's output shows
# absolute paths. There is no Flutter SDK here: the output of
# `flutter build ios-framework` is a stand-in made by the tests' generator,
# fake_flutter_output (Info.plist files and binary headers only), which the
# tool reads as it reads Flutter's own.
# Needs asciinema (Debian's package, in scripts/setup-debian.sh's test set),
# git, and npm for svg-term-cli, pinned in scripts/demo-render/package-lock.json
# and installed into the build tree with npm ci. Not part of scripts/test.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

fail() {
  echo "record-demo: $*" >&2
  exit 1
}

if [ "${FCL_DEMO_STAGE:-}" != run ]; then
  if [ $# -gt 0 ]; then
    build="$(cd "$1" && pwd)"
  else
    (cd "$root" && cmake --preset dev >/dev/null &&
      cmake --build --preset dev --target flutter-cocos-link fake_flutter_output)
    build="$root/build/dev"
  fi
  [ -x "$build/flutter-cocos-link" ] || fail "no flutter-cocos-link in $build"
  [ -x "$build/fake_flutter_output" ] || fail "no fake_flutter_output in $build"
  command -v asciinema >/dev/null || fail "asciinema is missing (scripts/setup-debian.sh test installs it)"
  command -v git >/dev/null || fail "git is missing"

  # The renderer, installed again whenever the lock file changes.
  render="$root/build/demo-render"
  svg_term="$render/node_modules/.bin/svg-term"
  "$root/scripts/npm-pinned.sh" record-demo "$root/scripts/demo-render" "$render" \
    node_modules/.bin/svg-term

  # What the run needs is staged in the build tree; the run itself gets a
  # private /tmp where the system allows (root on Linux), so the machine's
  # run log is not touched; elsewhere the log is saved and put back.
  stage="$root/build/demo-stage"
  rm -rf "$stage"
  mkdir -p "$stage/bin"
  cp "$build/flutter-cocos-link" "$stage/bin/"
  cp "$build/fake_flutter_output" "$stage/"
  export FCL_DEMO_STAGE=run FCL_DEMO_DIR="$stage"
  case "$stage" in /tmp/*) private=no ;; *) private=yes ;; esac
  if [ "$private" = yes ] && unshare -m sh -c 'mount -t tmpfs tmpfs /tmp' >/dev/null 2>&1; then
    unshare -m sh -c 'mount -t tmpfs tmpfs /tmp && exec bash "$0"' "$0"
  else
    log=/tmp/flutter_tool_log.txt saved="$stage/saved-log"
    [ -f "$log" ] && cp -p "$log" "$saved"
    status=0
    bash "$0" || status=$?
    if [ -f "$saved" ]; then cp -p "$saved" "$log"; else rm -f "$log"; fi
    [ "$status" -eq 0 ] || exit "$status"
  fi

  "$svg_term" --in "$stage/demo.cast" --out "$root/doc/demo.svg" --window --no-cursor \
    --padding 12 || fail "svg-term could not render the recording"
  cp "$stage/demo.md" "$root/doc/demo.md"
  echo "record-demo: wrote doc/demo.svg and doc/demo.md"
  exit 0
fi

# --- From here on: in the private /tmp (or with the log saved). ---
stage="$FCL_DEMO_DIR"
workspace=/tmp/demo/workspace
rm -rf /tmp/demo
mkdir -p /tmp/demo
cp -R "$root/examples/workspace" "$workspace"
"$stage/fake_flutter_output" "$workspace/flutter_module/build/ios/framework"
project_rel=$(cd "$workspace" && find cocos_game -name project.pbxproj | head -n 1)
(cd "$workspace" && git init -q && git add "$project_rel")

# The scene: each command typed at a prompt, then run as it stands, its
# output shown and kept for doc/demo.md.
cat >"$stage/scene.sh" <<'SCENE'
set -u
cd /tmp/demo/workspace
PATH="$FCL_DEMO_DIR/bin:$PATH"
step=0
show() {
  printf '\033[1;32m$\033[0m '
  local k
  for ((k = 0; k < ${#1}; k++)); do printf '%s' "${1:k:1}"; sleep 0.03; done
  printf '\n'
  sleep 0.5
  step=$((step + 1))
  printf '%s\n' "$1" >"$FCL_DEMO_DIR/command-$step"
  bash -c "$1" 2>&1 | tee "$FCL_DEMO_DIR/output-$step"
  printf '%s\n' "${PIPESTATUS[0]}" >"$FCL_DEMO_DIR/status-$step"
  sleep 2.5
}
show 'ls flutter_module/build/ios/framework/Release'
show 'flutter-cocos-link --embed --dry-run'
show 'flutter-cocos-link --embed --format xcode'
cp /tmp/flutter_tool_log.txt "$FCL_DEMO_DIR/run-log"
show 'git diff --stat'
show 'flutter-cocos-link --embed --frameworks build/nowhere; echo "exit status $?"'
SCENE
(cd "$workspace" && asciinema rec --overwrite --quiet --cols 110 --rows 34 --idle-time-limit 3 \
  --title "flutter-cocos-link" --command "bash $stage/scene.sh" "$stage/demo.cast")
[ "$(cat "$stage/status-3")" = 0 ] || fail "the run with --embed failed: $(cat "$stage/output-3")"

block() {
  printf '```\n$ %s\n' "$(cat "$stage/command-$1")"
  cat "$stage/output-$1"
  printf '```\n'
}
{
  cat <<EOF
# A recorded run

[\`demo.svg\`](demo.svg) as text: the tool run on a copy of [\`examples/workspace\`](../examples/workspace) at \`/tmp/demo/workspace\`, by \`scripts/record-demo.sh\` (run it again to remake both files after a change). There is no Flutter SDK where it was recorded: the output of \`flutter build ios-framework\` in \`flutter_module/build/ios/framework\` is a stand-in made by the tests' generator (\`fake_flutter_output\`: each framework's \`Info.plist\` and the first bytes of its binaries), which the tool reads as it reads Flutter's own.

## What \`flutter build ios-framework\` left

$(block 1)

## The dry run: what would change

Each build configuration's old and new settings, then each object \`--embed\` would add; nothing is written.

$(block 2)

## The run

In Xcode's own layout (\`--format xcode\`), as for a project under version control. The run log, \`/tmp/flutter_tool_log.txt\`, says what was linked and embedded:

$(block 3)

\`\`\`
$ cut -c21- /tmp/flutter_tool_log.txt
$(cut -c21- "$stage/run-log")
\`\`\`

## What changed in the project file

$(block 4)

\`\`\`diff
$(cd "$workspace" && git diff)
\`\`\`

## A failing command

The failure is one line on standard error (and the log's last line), and the exit status is 1; the project file is untouched.

$(block 5)
EOF
} >"$stage/demo.md"

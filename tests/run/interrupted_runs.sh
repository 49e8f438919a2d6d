#!/usr/bin/env bash
# The real tool, stopped and disturbed from outside (Linux, strace):
#  1. killed by each of SIGKILL, SIGINT, SIGHUP and SIGTERM at every
#     file-changing system call of a run, on the example project and on a
#     large real project file: the project file then holds the old bytes or
#     the new ones, and a following run finishes the job without leftovers;
#  2. held after its load while another process rewrites the project file:
#     status 1, the changed-file line, their bytes kept;
#  3. two runs at once, the first held after its load: both succeed;
#  4. a user who may write the project file but not its folder: patched in place.
#
#   interrupted_runs.sh TOOL SOURCE_DIR [LARGE_PROJECT_FILE]
#
# Exits 77 (skipped) where strace or ptrace is missing.
set -euo pipefail

tool=$1
source_dir=$2
large=${3:-$source_dir/tests/data/corpus/ddg-macos-browser.pbxproj}

if ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null; then
  echo "strace is missing or may not trace here: skipped"
  exit 77
fi

# As root, the runs get a /tmp of their own, so the fixed run log of the
# machine is never touched and an unprivileged user can create it. What they
# need is staged outside /tmp first, since the new /tmp hides the old one.
if [[ -z ${FCL_OWN_TMP:-} && $(id -u) -eq 0 ]] && unshare -m true 2>/dev/null; then
  stage=$(mktemp -d /var/tmp/fcl-interrupted-stage.XXXXXX)
  mkdir "$stage/src"
  cp "$0" "$stage/interrupted_runs.sh"
  cp "$tool" "$stage/flutter-cocos-link"
  if [[ -f $large ]]; then cp "$large" "$stage/large.pbxproj"; fi
  cp -R "$source_dir/examples" "$stage/src/examples"
  set +e
  FCL_OWN_TMP=1 unshare -m bash -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp && exec bash "$@"' \
    bash "$stage/interrupted_runs.sh" "$stage/flutter-cocos-link" "$stage/src" "$stage/large.pbxproj"
  status=$?
  rm -rf "$stage"
  exit $status
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fcl-interrupted.XXXXXX")
chmod 755 "$scratch"
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
project_rel=cocos_game/build/jsb-default/frameworks/runtime-src/proj.ios_mac/HelloJavascript.xcodeproj
log=/tmp/flutter_tool_log.txt
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A fresh copy of the example workspace at $1 with the tool in its root and,
# when given, $2 as the project file.
make_workspace() {
  rm -rf "$1"
  cp -R "$source_dir/examples/workspace" "$1"
  cp "$tool" "$1/flutter-cocos-link"
  if [[ -n ${2:-} ]]; then cp "$2" "$1/$project_rel/project.pbxproj"; fi
}

# Files in the project's folder besides the project file.
leftovers() {
  find "$1/$project_rel" -maxdepth 1 -name '.project.pbxproj.*' | wc -l
}

# The system calls that change files, and those that keep the lock.
changing=openat,write,pwrite64,ftruncate,fallocate,fchown,fchmod,fsetxattr,fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat,flock

stop_everywhere() {
  local name=$1 input=$2
  local ws=$scratch/$name
  make_workspace "$ws" "$input"
  local project=$ws/$project_rel/project.pbxproj
  cp "$project" "$scratch/$name.old"
  (cd "$ws" && ./flutter-cocos-link >/dev/null)
  cp "$project" "$scratch/$name.new"
  cmp -s "$scratch/$name.old" "$scratch/$name.new" && fail "$name: the run changed nothing"

  # Which calls a run makes, counted per system call.
  cp "$scratch/$name.old" "$project"
  (cd "$ws" && strace -o "$scratch/$name.trace" -e trace=$changing ./flutter-cocos-link >/dev/null)
  local counts
  counts=$(sed -n 's/^\([a-z0-9_]*\)(.*/\1/p' "$scratch/$name.trace" | sort | uniq -c)

  local points=0 torn=0
  for signal in KILL INT HUP TERM; do
    while read -r count call; do
      for ((n = 1; n <= count; n++)); do
        cp "$scratch/$name.old" "$project"
        set +e
        # Braces around, so the shell's note of a killed child goes too.
        { (cd "$ws" && strace -o /dev/null -e trace=$changing \
          -e inject=$call:signal=SIG$signal:when=$n ./flutter-cocos-link >/dev/null 2>&1); } 2>/dev/null
        set -e
        points=$((points + 1))
        if ! cmp -s "$project" "$scratch/$name.old" && ! cmp -s "$project" "$scratch/$name.new"; then
          torn=$((torn + 1))
          fail "$name: SIG$signal at $call #$n left neither the old nor the new file"
          continue
        fi
        # The next run finishes the job and sweeps what the stopped one left.
        if ! (cd "$ws" && ./flutter-cocos-link >/dev/null 2>&1); then
          fail "$name: the run after SIG$signal at $call #$n failed: $(tail -1 "$log")"
        elif ! cmp -s "$project" "$scratch/$name.new"; then
          fail "$name: the run after SIG$signal at $call #$n did not finish the job"
        elif [[ $(leftovers "$ws") -ne 0 ]]; then
          fail "$name: new files left after SIG$signal at $call #$n and another run"
        fi
      done
    done <<<"$counts"
  done
  echo "$name: $points stop points, $torn left neither old nor new"
}

stop_everywhere example ""
# The corpus is left out of the source tarball.
if [[ -f $large ]]; then
  stop_everywhere large "$large"
else
  echo "large: $large is missing: skipped"
fi

# The number of the openat call that opens the project file for writing:
# the load is done and the lock held by then.
ws=$scratch/held
make_workspace "$ws"
project=$ws/$project_rel/project.pbxproj
cp "$project" "$scratch/held.old"
(cd "$ws" && strace -o "$scratch/held.trace" -e trace=openat ./flutter-cocos-link >/dev/null)
open_for_write=$(grep -n 'openat(' "$scratch/held.trace" | grep -n 'project.pbxproj", O_RDWR' |
  head -1 | cut -d: -f1)
[[ -n $open_for_write ]] || fail "no open of the project file for writing in the trace"
hold="-e trace=openat -e inject=openat:delay_enter=1500000:when=$open_for_write"

# 2. Someone else saves the project while the run is held after its load.
cp "$scratch/held.old" "$project"
set +e
(cd "$ws" && strace -o /dev/null $hold ./flutter-cocos-link >"$scratch/held.out" 2>&1) &
runner=$!
sleep 0.7
printf 'their save\n' >"$project"
wait $runner
status=$?
set -e
[[ $status -eq 1 ]] || fail "changed during the run: status $status, not 1"
[[ $(cat "$project") == "their save" ]] || fail "changed during the run: their bytes were not kept"
want="❌ Failed to write plist:write $project: changed during the run, not written"
[[ $(tail -1 "$log" | cut -c21-) == "$want" ]] || fail "changed during the run: last log line is $(tail -1 "$log")"
[[ ! -s $scratch/held.out ]] || fail "changed during the run: printed $(cat "$scratch/held.out")"
[[ $(leftovers "$ws") -eq 0 ]] || fail "changed during the run: new file left behind"

# 3. Two runs at once: the second waits for the first's lock.
cp "$scratch/held.old" "$project"
set +e
(cd "$ws" && strace -o /dev/null $hold ./flutter-cocos-link >/dev/null 2>&1) &
first=$!
sleep 0.5
(cd "$ws" && ./flutter-cocos-link >/dev/null 2>&1)
second_status=$?
wait $first
first_status=$?
set -e
[[ $first_status -eq 0 && $second_status -eq 0 ]] ||
  fail "two runs at once: statuses $first_status and $second_status"
grep -q "<key>FRAMEWORK_SEARCH_PATHS</key><string>$ws/flutter_module/build/ios/Release-iphoneos/\*\*</string>" \
  "$project" || fail "two runs at once: project not patched"

# 4. The project file writable, its folder not: the save writes in place.
ws=$scratch/readonly
make_workspace "$ws"
project=$ws/$project_rel/project.pbxproj
as_user=()
if [[ $(id -u) -eq 0 ]]; then
  # Root writes anywhere: an unprivileged user, who owns only the file.
  chown nobody "$project"
  chmod -R a+rX "$ws"
  rm -f "$log"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  chmod a-w "$ws/$project_rel"
fi
inode=$(stat -c %i "$project")
set +e
(cd "$ws" && "${as_user[@]}" ./flutter-cocos-link >/dev/null 2>&1)
status=$?
set -e
chmod u+w "$ws/$project_rel"
[[ $status -eq 0 ]] || fail "read-only folder: status $status: $(tail -1 "$log" 2>/dev/null)"
[[ $(stat -c %i "$project") == "$inode" ]] || fail "read-only folder: the file was replaced"
grep -q 'FRAMEWORK_SEARCH_PATHS</key><string>' "$project" || fail "read-only folder: not patched"
[[ $(id -u) -ne 0 ]] || rm -f "$log"

if [[ $failures -ne 0 ]]; then
  echo "$failures failures"
  exit 1
fi
echo "all interrupted runs left the project whole"

#!/usr/bin/env bash
# The real tool, stopped and disturbed from outside (Linux, strace):
#  1. killed by each of SIGKILL, SIGINT, SIGHUP and SIGTERM at file-changing
#     system calls of a run, on the example project written in both forms
#     (XML and --format xcode): the project file then holds the old bytes or
#     the new ones, and a following run finishes the job without leftovers.
#     By default each signal stops each kind of call a few times (the first,
#     the last and calls spread between); with --full it stops every call, and
#     a large real project file is stopped at every call too;
#  2. held after its load while another process rewrites the project file:
#     status 1, the changed-file line, their bytes kept;
#  3. two runs at once, the first held after its load: both succeed;
#  4. a user who may write the project file but not its folder: patched in place;
#  5. held after the project file's link was resolved, while the link is
#     pointed at another project: status 1, the changed-file line, both kept;
#  6. writing in place (a second hard link), held before the room is claimed
#     while the file is rewritten or another file is renamed over it: the
#     changed-file stop; and a Ctrl-C during the write ends the run only
#     after the new bytes were flushed;
#  7. an input/output error at each step of the new file: the write stop,
#     the project file untouched, never written in place.
#
#   interrupted_runs.sh [--full] TOOL SOURCE_DIR [LARGE_PROJECT_FILE]
#
# Exits 77 (skipped) where strace or ptrace is missing.
set -euo pipefail

mode=bounded
if [[ ${1:-} == --full ]]; then
  mode=full
  shift
fi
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
    bash "$stage/interrupted_runs.sh" $([[ $mode == full ]] && echo --full) "$stage/flutter-cocos-link" "$stage/src" "$stage/large.pbxproj"
  status=$?
  rm -rf "$stage"
  exit $status
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fcl-interrupted.XXXXXX")
chmod 755 "$scratch"
project_rel=cocos_game/build/jsb-default/frameworks/runtime-src/proj.ios_mac/HelloJavascript.xcodeproj
log=/tmp/flutter_tool_log.txt
# Without a /tmp of their own the runs write the machine's run log: the log
# found there is put back at the end (or the runs' removed).
if [[ -z ${FCL_OWN_TMP:-} && -f $log ]]; then cp -p "$log" "$scratch/saved-log"; fi
finish() {
  if [[ -z ${FCL_OWN_TMP:-} ]]; then
    if [[ -f $scratch/saved-log ]]; then cp -p "$scratch/saved-log" "$log" || true; else rm -f "$log"; fi
  fi
  chmod -R u+w "$scratch" 2>/dev/null
  rm -rf "$scratch"
}
trap finish EXIT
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

# The occurrences of a call made $1 times that signal number $2 (0 to 3)
# stops: all of them in the full run; else one, the four signals spread from
# the first to the last.
stops_of() {
  local count=$1 signal_index=$2
  if [[ $mode == full ]]; then
    seq 1 "$count"
  else
    echo $((1 + signal_index * (count - 1) / 3))
  fi
}

# Stops the run at file-changing calls of a workspace named $1, with $2 (when
# given) as its project file and the tool's options $3 (words, may be empty).
stop_everywhere() {
  local name=$1 input=$2 options=$3
  local ws=$scratch/$name
  make_workspace "$ws" "$input"
  local project=$ws/$project_rel/project.pbxproj
  cp "$project" "$scratch/$name.old"
  (cd "$ws" && ./flutter-cocos-link $options >/dev/null)
  cp "$project" "$scratch/$name.new"
  cmp -s "$scratch/$name.old" "$scratch/$name.new" && fail "$name: the run changed nothing"

  # Which calls a run makes, counted per system call.
  cp "$scratch/$name.old" "$project"
  (cd "$ws" && strace -o "$scratch/$name.trace" -e trace=$changing ./flutter-cocos-link $options >/dev/null)
  local counts
  counts=$(sed -n 's/^\([a-z0-9_]*\)(.*/\1/p' "$scratch/$name.trace" | sort | uniq -c)

  local points=0 torn=0 signal_index=0
  for signal in KILL INT HUP TERM; do
    while read -r count call; do
      for n in $(stops_of "$count" "$signal_index"); do
        cp "$scratch/$name.old" "$project"
        set +e
        # Braces around, so the shell's note of a killed child goes too.
        { (cd "$ws" && strace -o /dev/null -e trace=$changing \
          -e inject=$call:signal=SIG$signal:when=$n ./flutter-cocos-link $options >/dev/null 2>&1); } 2>/dev/null
        set -e
        points=$((points + 1))
        if ! cmp -s "$project" "$scratch/$name.old" && ! cmp -s "$project" "$scratch/$name.new"; then
          torn=$((torn + 1))
          fail "$name: SIG$signal at $call #$n left neither the old nor the new file"
          continue
        fi
        # The next run finishes the job and sweeps what the stopped one left.
        if ! (cd "$ws" && ./flutter-cocos-link $options >/dev/null 2>&1); then
          fail "$name: the run after SIG$signal at $call #$n failed: $(tail -1 "$log")"
        elif ! cmp -s "$project" "$scratch/$name.new"; then
          fail "$name: the run after SIG$signal at $call #$n did not finish the job"
        elif [[ $(leftovers "$ws") -ne 0 ]]; then
          fail "$name: new files left after SIG$signal at $call #$n and another run"
        fi
      done
    done <<<"$counts"
    signal_index=$((signal_index + 1))
  done
  echo "$name: $points stop points, $torn left neither old nor new"
}

stop_everywhere example "" ""
stop_everywhere example-xcode "" "--format xcode"
if [[ $mode == full ]]; then
  # The corpus is left out of the source tarball.
  if [[ -f $large ]]; then
    stop_everywhere large "$large" ""
  else
    echo "large: $large is missing: skipped"
  fi
fi

# A held run sleeps $hold_us microseconds at its call; the change from outside
# comes $settle seconds after its start. Both wide, so that a run slowed down
# by a loaded machine still reaches its hold before the change, and the change
# is done before the hold ends.
hold_us=4000000
settle=2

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
hold="-e trace=openat -e inject=openat:delay_enter=$hold_us:when=$open_for_write"

# 2. Someone else saves the project while the run is held after its load.
cp "$scratch/held.old" "$project"
set +e
(cd "$ws" && strace -o /dev/null $hold ./flutter-cocos-link >"$scratch/held.out" 2>&1) &
runner=$!
sleep $settle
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
sleep $settle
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

# The number of the first openat whose line matches $2 in a trace of a run
# in workspace $1 (with its project as it is now), or nothing.
nth_openat() {
  (cd "$1" && strace -o "$scratch/nth.trace" -e trace=openat ./flutter-cocos-link >/dev/null 2>&1) || true
  grep -n 'openat(' "$scratch/nth.trace" | grep -n -- "$2" | head -1 | cut -d: -f1
}

# Checks that a held or failed run stopped with status $2 and the last log
# line $3, printed nothing, and left no new file in folder $4. $1 names the case.
expect_stop() {
  local name=$1 status=$2 want=$3 folder=$4 out=$5
  [[ $status -eq 1 ]] || fail "$name: status $status, not 1"
  [[ $(tail -1 "$log" | cut -c21-) == "$want" ]] || fail "$name: last log line is $(tail -1 "$log")"
  [[ ! -s $out ]] || fail "$name: printed $(cat "$out")"
  [[ $(find "$folder" -maxdepth 1 -name '.project.pbxproj.*' | wc -l) -eq 0 ]] ||
    fail "$name: new file left behind"
}

# 5. The project file is a link to a/project.pbxproj; while the run is held
# at the load's open, it is pointed at b's (another project).
ws=$scratch/relink
make_workspace "$ws"
project=$ws/$project_rel/project.pbxproj
mkdir -p "$ws/projects/a" "$ws/projects/b"
mv "$project" "$ws/projects/a/project.pbxproj"
cp "$large" "$ws/projects/b/project.pbxproj"
ln -s "$ws/projects/a/project.pbxproj" "$project"
cp "$ws/projects/a/project.pbxproj" "$scratch/relink.a"
load_open=$(nth_openat "$ws" 'project.pbxproj", O_RDONLY')
[[ -n $load_open ]] || fail "relinked: no load of the project file in the trace"
cp "$scratch/relink.a" "$ws/projects/a/project.pbxproj"
set +e
(cd "$ws" && strace -o /dev/null -e trace=openat -e inject=openat:delay_enter=$hold_us:when=$load_open \
  ./flutter-cocos-link >"$scratch/relink.out" 2>&1) &
runner=$!
sleep $settle
ln -sfn "$ws/projects/b/project.pbxproj" "$project"
wait $runner
status=$?
set -e
expect_stop relinked $status \
  "❌ Failed to write plist:write $project: changed during the run, not written" \
  "$ws/projects/a" "$scratch/relink.out"
cmp -s "$ws/projects/a/project.pbxproj" "$scratch/relink.a" || fail "relinked: a's project changed"
cmp -s "$ws/projects/b/project.pbxproj" "$large" || fail "relinked: b's project changed"
[[ $(find "$ws/projects/b" -maxdepth 1 -name '.project.pbxproj.*' | wc -l) -eq 0 ]] ||
  fail "relinked: new file left beside b's project"

# 6. In place: the file has a second name. Held before the room is claimed
# (fallocate), after everything is rendered, while someone changes the file.
ws=$scratch/inplace
make_workspace "$ws"
project=$ws/$project_rel/project.pbxproj
cp "$project" "$scratch/inplace.old"
ln "$project" "$ws/second-name.pbxproj"
for change in rewritten replaced; do
  cp "$scratch/inplace.old" "$project"  # through the link: both names
  set +e
  (cd "$ws" && strace -o /dev/null -e trace=fallocate -e inject=fallocate:delay_enter=$hold_us:when=1 \
    ./flutter-cocos-link >"$scratch/inplace.out" 2>&1) &
  runner=$!
  sleep $settle
  if [[ $change == rewritten ]]; then
    printf 'their save\n' >"$project"
  else
    cp "$scratch/inplace.old" "$scratch/theirs.pbxproj"
    printf '// theirs\n' >>"$scratch/theirs.pbxproj"
    cp "$scratch/theirs.pbxproj" "$ws/$project_rel/theirs.tmp"
    mv "$ws/$project_rel/theirs.tmp" "$project"
  fi
  wait $runner
  status=$?
  set -e
  expect_stop "in place, $change" $status \
    "❌ Failed to write plist:write $project: changed during the run, not written" \
    "$ws/$project_rel" "$scratch/inplace.out"
  if [[ $change == rewritten ]]; then
    [[ $(cat "$project") == "their save" ]] || fail "in place, rewritten: their bytes were not kept"
  else
    cmp -s "$project" "$scratch/theirs.pbxproj" || fail "in place, replaced: their file changed"
    cmp -s "$ws/second-name.pbxproj" "$scratch/inplace.old" ||
      fail "in place, replaced: the file that left the path was written"
    rm "$project"
    ln "$ws/second-name.pbxproj" "$project"
  fi
done

# A Ctrl-C at the first write in place: held back until the bytes are flushed.
cp "$scratch/inplace.old" "$project"
(cd "$ws" && ./flutter-cocos-link >/dev/null)
cp "$project" "$scratch/inplace.new"
cp "$scratch/inplace.old" "$project"
set +e
(cd "$ws" && strace -o "$scratch/inplace.trace" -e trace=pwrite64,ftruncate,fsync,rt_sigprocmask \
  -e inject=pwrite64:signal=SIGINT:when=1 ./flutter-cocos-link >"$scratch/inplace.out" 2>&1)
status=$?
set -e
[[ $status -ne 0 ]] || fail "in place, Ctrl-C: the run went on to succeed"
cmp -s "$project" "$scratch/inplace.new" || fail "in place, Ctrl-C: the file is not the new one"
[[ ! -s $scratch/inplace.out ]] || fail "in place, Ctrl-C: printed $(cat "$scratch/inplace.out")"
order=$(sed -n '/^pwrite64/,$p' "$scratch/inplace.trace" |
  grep -o -E '^(fsync|ftruncate|\+\+\+ killed by SIGINT)' | tr '\n' ' ')
[[ $order == "ftruncate fsync +++ killed by SIGINT " ]] ||
  fail "in place, Ctrl-C: cut, flush and end came as: $order"

# 7. An input/output error at each step of the new file: the run stops, and
# the project file is the one it was, never written in place.
ws=$scratch/eio
make_workspace "$ws"
project=$ws/$project_rel/project.pbxproj
cp "$project" "$scratch/eio.old"
create=$(nth_openat "$ws" 'O_CREAT|O_EXCL')
cp "$scratch/eio.old" "$project"
[[ -n $create ]] || fail "input/output error: no new file in the trace"
for at in "openat:when=$create" fchmod flistxattr fremovexattr "fsync:when=1" renameat,renameat2; do
  cp "$scratch/eio.old" "$project"
  inode=$(stat -c %i "$project")
  set +e
  (cd "$ws" && strace -o /dev/null -e trace=${at%%:*} -e inject=${at%%:*}:error=EIO${at#"${at%%:*}"} \
    ./flutter-cocos-link >"$scratch/eio.out" 2>&1)
  status=$?
  set -e
  expect_stop "input/output error at $at" $status \
    "❌ Failed to write plist:write $project: input/output error" "$ws/$project_rel" "$scratch/eio.out"
  cmp -s "$project" "$scratch/eio.old" || fail "input/output error at $at: the project changed"
  [[ $(stat -c %i "$project") == "$inode" ]] || fail "input/output error at $at: the project was replaced"
done

if [[ $failures -ne 0 ]]; then
  echo "$failures failures"
  exit 1
fi
echo "all interrupted runs left the project whole"

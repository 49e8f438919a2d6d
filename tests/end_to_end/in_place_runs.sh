#!/usr/bin/env bash
# The real tool writing in place (the project file has a second hard link),
# held and disturbed at its system calls (Linux, strace):
#  1. a kill with any signal but SIGKILL while the bytes change: the new
#     bytes, whole, and no success lines;
#  2. an input/output error at the open file's fstat, the folder's opening,
#     the folder's flock and the room's fallocate: the write stop, the
#     project file untouched;
#  3. a rewrite of the same length while the room is claimed: the changed-file
#     stop, their bytes kept;
#  4. two runs at once where the folder's lock is refused: the project file's
#     own lock keeps them apart, the file is one run's output, whole;
#  5. another file renamed over the path during the write: the changed-file
#     stop, not the success lines;
#  6. SIGKILL mid-write: a recovery copy with the old bytes, which every
#     later run names in one warning line and never removes;
#  7. an append-only .xcodeproj: written in place, no new file left in it;
#  8. two runs by the owner of a folder with mode 0300, which cannot be
#     opened, so not locked: the project file's own lock keeps them apart.
#
#   in_place_runs.sh TOOL SOURCE_DIR
#
# Exits 77 (skipped) where strace, ptrace or root is missing.
set -euo pipefail

tool=$1
source_dir=$2

if [[ $(id -u) -ne 0 ]] || ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null ||
  ! unshare -m true 2>/dev/null; then
  echo "needs root, strace and a mount namespace: skipped"
  exit 77
fi

# The runs write the fixed run log: a /tmp of their own keeps them off the
# machine's. The tool and the example go to a stage outside /tmp first.
if [[ -z ${FCL_IN_PLACE_OWN_TMP:-} ]]; then
  stage=$(mktemp -d /var/tmp/fcl-in-place.XXXXXX)
  trap 'rm -rf "$stage"' EXIT
  cp "$0" "$tool" "$stage/"
  cp -R "$source_dir/examples" "$stage/examples"
  FCL_IN_PLACE_OWN_TMP=1 unshare -m sh -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp && exec bash "$@"' \
    sh "$stage/$(basename "$0")" "$stage/$(basename "$tool")" "$stage"
  exit $?
fi

ulimit -c 0  # the fault signals sent below would leave cores
work=$(mktemp -d /tmp/fcl-in-place.XXXXXX)
log=/tmp/flutter_tool_log.txt
cache=$work/cache
recovery=$cache/flutter-cocos-link/recovery
export XDG_CACHE_HOME=$cache
ws=$work/ws
project=$ws/cocos_game/build/jsb-default/frameworks/runtime-src/proj.ios_mac/HelloJavascript.xcodeproj/project.pbxproj
problems=0

problem() {
  echo "FAIL: $*"
  problems=$((problems + 1))
}

cp -R "$source_dir/examples/workspace" "$ws"
cp "$tool" "$ws/flutter-cocos-link"
cp "$project" "$work/old"
ln "$project" "$ws/second-name.pbxproj"
(cd "$ws" && ./flutter-cocos-link >/dev/null)
cp "$project" "$work/new"
(cd "$ws" && ./flutter-cocos-link --format xcode >/dev/null 2>&1)
cp "$project" "$work/new.xcode"
cmp -s "$work/old" "$work/new" && problem "the run changed nothing"

# The project file as it was; no recovery copies.
reset() {
  cat "$work/old" >"$project"
  rm -rf "$cache"
}

# Starts the tool under strace with the given options (and any command to
# start it through, such as setpriv), in the background; $tracer is strace's
# process, $out what the tool prints.
start() {
  out=$work/out
  (cd "$ws" && exec strace -o /dev/null "$@" ./flutter-cocos-link >"$out" 2>&1) &
  tracer=$!
}

# The tool's process number once it runs under the tracer.
tool_pid() {
  local pid=""
  while [[ -z $pid ]]; do
    pid=$(ps -o pid= --ppid "$tracer" | tr -d ' ')
    sleep 0.02
  done
  echo "$pid"
}

# Waits until the tool has the project file open for reading and writing
# (O_RDWR in the descriptor's flags): the load is done, the save has begun.
wait_for_open() {
  local pid fd
  pid=$(tool_pid)
  for ((k = 0; k < 500; k++)); do
    for fd in "/proc/$pid/fd"/*; do
      [[ $(readlink "$fd" 2>/dev/null) == "$project" ]] || continue
      (($(awk '/^flags:/ { print "0" $2 }' "/proc/$pid/fdinfo/${fd##*/}" 2>/dev/null) & 3)) && return 0
    done
    sleep 0.01
  done
  return 1
}

# Waits until the tool holds its signals back (its blocked set in
# /proc/PID/status is not empty): the in-place write has begun.
wait_for_held_signals() {
  local pid=$1
  for ((k = 0; k < 300; k++)); do
    [[ $(awk '/^SigBlk:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) =~ [1-9a-f] ]] && return 0
    sleep 0.01
  done
  return 1
}

# Waits until the recovery copy holds all the old bytes: the in-place write
# is next, and signals are held from just before it.
wait_for_copy() {
  local size
  size=$(stat -c %s "$work/old")
  for ((k = 0; k < 200; k++)); do
    for copy in "$recovery"/*.pbxproj; do
      [[ -f $copy && $(stat -c %s "$copy") -eq $size ]] && return 0
    done
    sleep 0.01
  done
  return 1
}

finish() {
  set +e
  # Braces around, so the shell's note of a killed child goes too.
  { wait "$tracer"; } 2>/dev/null
  status=$?
  set -e
}

last_log_line() { tail -1 "$log" | cut -c21-; }

changed="❌ Failed to write plist:write $project: changed during the run, not written"

# 1. Every signal but SIGKILL during the write, sent by another process:
# held back until the new bytes are flushed. 32 and 33 are those the C
# library keeps for itself; the fault signals, sent by kill, wait too.
for signal in HUP INT QUIT USR1 USR2 TERM ALRM VTALRM PROF XCPU 32 33 34 64 ABRT SEGV BUS ILL FPE TRAP SYS; do
  reset
  start -e trace=pwrite64 -e inject=pwrite64:delay_enter=1000000:when=2
  pid=$(tool_pid)
  wait_for_copy || problem "SIG$signal: no recovery copy before the write"
  wait_for_held_signals "$pid" || problem "SIG$signal: signals never held"
  kill -s "$signal" "$pid" 2>/dev/null || kill "-$signal" "$pid" 2>/dev/null || problem "SIG$signal: the run had ended"
  finish
  [[ $status -ne 0 ]] || problem "SIG$signal: the run went on to succeed"
  cmp -s "$project" "$work/new" || problem "SIG$signal: the file is not the new one"
  grep -q "All done" "$out" && problem "SIG$signal: printed the success lines"
  [[ -z $(ls -A "$recovery" 2>/dev/null) ]] || problem "SIG$signal: the recovery copy stayed"
done

# 2. An input/output error that is no refusal: the stop, nothing written.
# The number of the fstat of the file opened for writing, from a trace.
reset
(cd "$ws" && strace -o "$work/trace" -e trace=openat,newfstatat,fstat ./flutter-cocos-link >/dev/null)
fstat_name=$(awk '/project.pbxproj", O_RDWR/ { seen = 1 } seen && /^(newfstatat|fstat)\(/ { sub(/\(.*/, ""); print; exit }' "$work/trace")
fstat_call=$(awk -v name="$fstat_name" '/project.pbxproj", O_RDWR/ { fd = $NF } index($0, name "(") == 1 { n++ }
  fd != "" && (index($0, name "(" fd ",") == 1) { print n; exit }' "$work/trace")
folder_open=$(grep -E '^openat\(' "$work/trace" | grep -n 'HelloJavascript.xcodeproj", O_RDONLY|O_CLOEXEC|O_DIRECTORY)' |
  head -1 | cut -d: -f1)
[[ -n $fstat_call && -n $folder_open ]] || problem "no fstat or folder open in the trace"
for at in "$fstat_name:when=$fstat_call" "openat:when=$folder_open" "flock:when=1" "fallocate:when=1"; do
  reset
  call=${at%%:*}
  (cd "$ws" && strace -o /dev/null -e trace="$call" -e inject="$call:error=EIO${at#"$call"}" \
    ./flutter-cocos-link >"$work/out" 2>&1) && status=0 || status=$?
  [[ $status -eq 1 ]] || problem "EIO at $at: status $status"
  [[ $(last_log_line) == "❌ Failed to write plist:write $project: input/output error" ]] ||
    problem "EIO at $at: last log line $(last_log_line)"
  cmp -s "$project" "$work/old" || problem "EIO at $at: the project file changed"
  [[ -z $(ls -A "$recovery" 2>/dev/null) ]] || problem "EIO at $at: a recovery copy stayed"
done

# 3. A rewrite of the same length while the room is claimed (its times may
# change anyway): the bytes read back differ.
reset
start -e trace=fallocate -e inject=fallocate:delay_enter=1000000:when=1
wait_for_open || problem "same-size rewrite: the project file was never opened for writing"
sleep 0.15
printf '#' | dd of="$project" bs=1 seek=100 conv=notrunc status=none
cp "$project" "$work/theirs"
finish
[[ $status -eq 1 ]] || problem "same-size rewrite: status $status"
[[ $(last_log_line) == "$changed" ]] || problem "same-size rewrite: last log line $(last_log_line)"
cmp -s "$project" "$work/theirs" || problem "same-size rewrite: their bytes were not kept"

# 4. Two runs where the folder's lock is refused (ENOLCK): the first, held
# mid-write, keeps the project file's own lock; the second (Xcode's layout)
# waits for it and then finds the file changed, or takes its turn after.
reset
start -e trace=flock,pwrite64 -e inject=flock:error=ENOLCK:when=1 -e inject=pwrite64:delay_enter=800000:when=2
first=$tracer
wait_for_copy || problem "two runs: no recovery copy"
set +e
(cd "$ws" && strace -o /dev/null -e trace=flock -e inject=flock:error=ENOLCK:when=1 \
  ./flutter-cocos-link --format xcode >/dev/null 2>&1)
second_status=$?
{ wait "$first"; } 2>/dev/null
first_status=$?
set -e
[[ $first_status -eq 0 ]] || problem "two runs: the first ended with $first_status"
cmp -s "$project" "$work/new" || cmp -s "$project" "$work/new.xcode" ||
  problem "two runs: the file is neither run's output (second ended with $second_status)"

# 5. Another file renamed over the path while the bytes change.
reset
start -e trace=pwrite64 -e inject=pwrite64:delay_enter=1000000:when=2
pid=$(tool_pid)
wait_for_copy || problem "renamed over: no recovery copy"
wait_for_held_signals "$pid" || problem "renamed over: signals never held"
sleep 0.1  # past the looks before the write
cp "$work/old" "$work/theirs"
printf '// theirs\n' >>"$work/theirs"
cp "$work/theirs" "$project.theirs"
mv "$project.theirs" "$project"
finish
[[ $status -eq 1 ]] || problem "renamed over: status $status"
[[ $(last_log_line) == "$changed" ]] || problem "renamed over: last log line $(last_log_line)"
grep -q "All done" "$out" && problem "renamed over: printed the success lines"
cmp -s "$project" "$work/theirs" || problem "renamed over: their file changed"
rm "$project"
ln "$ws/second-name.pbxproj" "$project"

# 6. SIGKILL mid-write: the file is torn, the recovery copy holds the old
# bytes, and every following run names it in one warning line, first, on
# standard error too, and leaves it.
reset
start -e trace=pwrite64 -e inject=pwrite64:delay_enter=1000000:when=3
pid=$(tool_pid)
wait_for_copy || problem "SIGKILL: no recovery copy"
wait_for_held_signals "$pid" || problem "SIGKILL: signals never held"
sleep 0.1  # two pieces written, the third held
kill -KILL "$pid" || problem "SIGKILL: the run had ended"
finish
copies=("$recovery"/*.pbxproj)
[[ ${#copies[@]} -eq 1 && -f ${copies[0]} ]] || problem "SIGKILL: ${#copies[@]} recovery copies"
copy=${copies[0]}
cmp -s "$copy" "$work/old" || problem "SIGKILL: the recovery copy is not the old file"
[[ $(basename "$copy") == HelloJavascript.xcodeproj-*.pbxproj ]] ||
  problem "SIGKILL: the copy's name does not show the project: $copy"
warning="⚠️ Recovery copy left by a stopped run: $copy"
for round in torn restored; do
  [[ $round == restored ]] && cat "$copy" >"$project"
  set +e
  (cd "$ws" && ./flutter-cocos-link --format xml >"$work/out" 2>"$work/err")
  set -e
  # First thing once the project is known: right after the paths' lines.
  after=$(grep -A1 '🔧 Setting FRAMEWORK_SEARCH_PATHS' "$log" | sed -n 2p | cut -c21-)
  [[ $after == "$warning" ]] || problem "after SIGKILL, $round: after the paths comes $after"
  [[ $(grep -c "Recovery copy left" "$log") -eq 1 ]] || problem "after SIGKILL, $round: not one warning line"
  [[ $(head -1 "$work/err") == "flutter-cocos-link: $warning" ]] ||
    problem "after SIGKILL, $round: standard error begins $(head -1 "$work/err")"
  cmp -s "$copy" "$work/old" || problem "after SIGKILL, $round: the recovery copy changed or went"
done
cmp -s "$project" "$work/new" || problem "after SIGKILL and the restore: the run did not finish the job"

# 7. A folder that keeps its entries: no new file is made in it.
rm "$ws/second-name.pbxproj"
reset
folder=${project%/*}
if chattr +a "$folder" 2>/dev/null; then
  inode=$(stat -c %i "$project")
  (cd "$ws" && ./flutter-cocos-link >/dev/null 2>&1) && status=0 || status=$?
  chattr -a "$folder"
  [[ $status -eq 0 ]] || problem "append-only folder: status $status: $(last_log_line)"
  cmp -s "$project" "$work/new" || problem "append-only folder: not patched"
  [[ $(stat -c %i "$project") == "$inode" ]] || problem "append-only folder: the file was replaced"
  [[ $(ls -A "$folder") == project.pbxproj ]] || problem "append-only folder: left $(ls -A "$folder")"
else
  echo "append-only folder: chattr +a refused here: skipped"
fi

# 8. The owner of a folder with mode 0300 may write and search it, but not
# open it: no folder lock, so the project file is locked. The first run is
# held mid-write, the second (Xcode's layout) comes meanwhile.
reset
cache=$work/nobody-cache
recovery=$cache/flutter-cocos-link/recovery
export XDG_CACHE_HOME=$cache
mkdir "$cache"
chmod 755 "$work"
chown nobody "$cache" "$folder" "$project"
chmod -R a+rX "$ws"
chmod 0300 "$folder"
rm -f "$log"
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
start -e trace=pwrite64 -e inject=pwrite64:delay_enter=800000:when=2 "${as_nobody[@]}"
first=$tracer
wait_for_copy || problem "mode 0300: no recovery copy"
set +e
(cd "$ws" && "${as_nobody[@]}" ./flutter-cocos-link --format xcode >/dev/null 2>&1)
second_status=$?
{ wait "$first"; } 2>/dev/null
first_status=$?
set -e
chmod 0755 "$folder"
[[ $first_status -eq 0 ]] || problem "mode 0300: the first run ended with $first_status: $(last_log_line)"
cmp -s "$project" "$work/new" || cmp -s "$project" "$work/new.xcode" ||
  problem "mode 0300: the file is neither run's output (second ended with $second_status)"

rm -rf "$work"
if [[ $problems -ne 0 ]]; then
  echo "$problems failures"
  exit 1
fi
echo "every in-place run left the old bytes, the new ones, or a recovery copy of the old"

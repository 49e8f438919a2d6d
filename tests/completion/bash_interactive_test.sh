# Types into an interactive bash in a tmux pane, presses Tab, and reads back
# the command line as readline left it: what a user sees, with readline's own
# handling of the replies. The working folder holds a folder named "xcode".
# Skipped (status 77) without tmux.
# Usage: bash bash_interactive_test.sh COMPLETION_FILE [BASH]
set -u
. "$(dirname "$0")/common.sh"
completion=$(absolute "$1")
shell=${2:-bash}
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: skipped"
  exit 77
fi

enter_scratch
mkdir xcode
socket=fcl-completion-$$
# The server is this test's own, on its own socket; it ends with the test.
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$scratch"' EXIT
printf '%s\n' "PS1='> '" ". '$completion'" "cd '$scratch'" >rc
TERM=xterm tmux -L "$socket" -f /dev/null new-session -d -x 200 -y 20 \
  "env -i HOME='$scratch' TERM=xterm PATH='$PATH' '$shell' --noprofile --rcfile '$scratch/rc' -i" ||
  { echo "tmux cannot start a session"; exit 1; }

# The last line of the pane that is not empty.
last_line() {
  tmux -L "$socket" capture-pane -p | sed '/^$/d' | tail -n 1
}

# Waits up to five seconds for the pane's last line to be $1; returns 1 if it never is.
wait_for() {
  local k
  for ((k = 0; k < 50; k++)); do
    [ "$(last_line)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# The pane shows no trailing spaces: an empty prompt reads ">".
wait_for '>' || fail "the shell did not start: '$(last_line)'"

# Types $1 and a Tab, then "#" to show where the cursor stands (a trailing
# space would not show), and compares the line with $2; then clears it.
typed() {
  tmux -L "$socket" send-keys -l "$1"
  tmux -L "$socket" send-keys Tab
  sleep 0.3
  tmux -L "$socket" send-keys -l '#'
  wait_for "> $2#" || fail "typed '$1' and Tab: got '$(last_line)', want '> $2#'"
  tmux -L "$socket" send-keys C-u
  wait_for '>' || fail "the line was not cleared: '$(last_line)'"
}

typed 'flutter-cocos-link --format xc' 'flutter-cocos-link --format xcode '
typed 'flutter-cocos-link --format=xc' 'flutter-cocos-link --format=xcode '
typed 'flutter-cocos-link --format xm' 'flutter-cocos-link --format xml '
typed 'flutter-cocos-link --root xc' 'flutter-cocos-link --root xcode/'
typed 'flutter-cocos-link --root be' 'flutter-cocos-link --root beta\ dir/'
typed 'flutter-cocos-link --root beta\ d' 'flutter-cocos-link --root beta\ dir/'
typed 'flutter-cocos-link --flutter alpha/' 'flutter-cocos-link --flutter alpha/inner/'
typed 'flutter-cocos-link --dry' 'flutter-cocos-link --dry-run '

finish "bash completion typed in an interactive $("$shell" -c 'echo bash $BASH_VERSION')"

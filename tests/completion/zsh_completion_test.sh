# Checks the zsh completion file: zsh parses it, compinit registers it for the
# tool, and it offers exactly the options of --help. Skipped (status 77)
# without zsh.
# Usage: sh zsh_completion_test.sh COMPLETION_FILE TOOL
set -u
. "$(dirname "$0")/common.sh"
completion=$(absolute "$1")
tool=$(absolute "$2")
if ! command -v zsh >/dev/null 2>&1; then
  echo "zsh is not installed: skipped"
  exit 77
fi

zsh -n "$completion" || fail "zsh -n rejects $completion"

enter_scratch
mkdir functions
cp "$completion" functions/
registered=$(zsh -f -c 'fpath=($1 $fpath); autoload -U compinit; compinit -u -D;
                        print -r -- $_comps[flutter-cocos-link]' zsh "$scratch/functions" 2>&1)
[ "$registered" = "_$(basename "$completion" | sed 's/^_//')" ] ||
  fail "compinit does not register $(basename "$completion") for flutter-cocos-link: '$registered'"

# The option names in the specifications given to _arguments (its own flags,
# on its first line, left out).
offered=$(sed -n '/^_arguments/,$p' "$completion" | sed '1s/^_arguments.*//' |
  grep -o -E -e '(^|[^a-zA-Z0-9_-])--?[a-zA-Z][a-z-]*' | sed 's/^[^-]*//' | sort -u | joined)
want=$(help_options "$tool" | joined)
[ "$offered" = "$want" ] || fail "options offered: '$offered', --help lists: '$want'"

finish "zsh completion ($(zsh --version))"

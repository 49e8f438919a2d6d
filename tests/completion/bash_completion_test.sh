# Calls the bash completion function as bash does, with prepared COMP_WORDS,
# and compares the replies with what they should be. Written for bash 3.2 as
# well, so that macOS's /bin/bash can run it.
# Usage: bash bash_completion_test.sh COMPLETION_FILE TOOL
set -u
. "$(dirname "$0")/common.sh"
completion=$(absolute "$1")
tool=$(absolute "$2")

# Nothing newer than bash 3.2, and none of bash-completion's helpers.
for construct in compopt mapfile readarray _init_completion _filedir _get_comp_words_by_ref \
                 'declare -A' 'local -n' ',,}' '^^}' ';;&'; do
  grep -v '^ *#' "$completion" | grep -F -q -- "$construct" &&
    fail "$completion uses '$construct', which bash 3.2 or a plain bash lacks"
done

. "$completion" || fail "$completion does not load"
# With -o nospace and without -o filenames: readline adds no "/" to a reply
# that names a folder, so "xcode" stays a word when a folder "xcode" exists.
case $(complete -p flutter-cocos-link 2>&1) in
  *"-o filenames"*) fail "registered with -o filenames: $(complete -p flutter-cocos-link 2>&1)" ;;
  *"-o nospace"*"-F _flutter_cocos_link"*) ;;
  *) fail "not registered with -o nospace: $(complete -p flutter-cocos-link 2>&1)" ;;
esac

# Bash's default word breaks, and the same without "=".
default_breaks=$' \t\n"\'@><=;|&(:'
breaks_without_equals=$' \t\n"\'@><;|&(:'
COMP_WORDBREAKS=$default_breaks

# The replies for a command line given as COMP_WORDS, the last word the one
# being completed, sorted and joined by "|". The function gets what bash
# gives it: the word readline replaces, which begins after the last word
# break in the last of COMP_WORDS (nothing when that word is a lone "="),
# and the word before the last.
replies() {
  COMP_WORDS=(flutter-cocos-link "$@")
  COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]}
  local word=${cur##*[$COMP_WORDBREAKS]}
  _flutter_cocos_link flutter-cocos-link "$word" "${COMP_WORDS[COMP_CWORD - 1]}"
  if [ ${#COMPREPLY[@]} -gt 0 ]; then
    printf '%s\n' "${COMPREPLY[@]}" | joined
  fi
}

expect() {
  local want=$1
  shift
  local got
  got=$(replies "$@")
  [ "$got" = "$want" ] || fail "words [$*]: got '$got', want '$want'"
}

# Every word reply ends with a space; folders end with "/" instead.
all_options=$(help_options "$tool" | sed 's/$/ /' | joined)
long_options=$(help_options "$tool" | grep -e '^--' | sed 's/$/ /' | joined)
[ -n "$all_options" ] || fail "no options read from $tool --help"
enter_scratch
# A folder named like a --format value.
mkdir xcode

# Options, from the whole list down to one.
expect "$all_options" ''
expect "$all_options" -
expect "$long_options" --
expect '--root ' --ro
expect '--flutter ' -n --fl
expect '-V ' -V
expect '' bogus

# --format's values, words whatever folders exist: as a separate word; after
# "=" as bash 4 and later split it; as one word, as bash 3.2 keeps it, where
# readline still replaces only what follows the "="; and as one word that
# readline replaces whole, when "=" is not a word break. Files and folders
# named like a value do not get in.
expect 'xcode |xml ' --format ''
expect 'xcode |xml ' --format x
expect 'xcode ' --format xc
expect 'xcode |xml ' --format =
expect 'xcode ' --format = xc
expect 'xml ' -n --format = xm
expect '' --format = y
expect 'xcode ' --format=xc
expect 'xcode |xml ' --format=
COMP_WORDBREAKS=$breaks_without_equals
expect '--format=xcode ' --format=xc
expect '--format=xcode |--format=xml ' --format=
COMP_WORDBREAKS=$default_breaks

# Folders only, escaped for the command line and ending in "/", for each
# option that takes a path, in each of those forms; what is typed is read
# with its escapes and quotes.
expect 'alpha/|beta\ dir/|xcode/|zz.xcodeproj/' --root ''
expect 'alpha/' --root al
expect 'xcode/' --root xc
expect 'alpha/inner/' --flutter alpha/
expect 'beta\ dir/' --flutter = b
expect 'beta\ dir/' --root 'beta\ d'
expect 'beta\ dir/' --root '"beta d'
expect "beta\\ dir/" --root "'beta "
expect 'zz.xcodeproj/' --xcodeproj z
expect 'alpha/|beta\ dir/|xcode/|zz.xcodeproj/' --xcodeproj =
expect 'alpha/' --root=al
expect 'alpha/inner/' --xcodeproj=alpha/i
COMP_WORDBREAKS=$breaks_without_equals
expect '--root=alpha/' --root=al
COMP_WORDBREAKS=$default_breaks
HOME=$scratch/alpha expect '~/inner/' --root '~/'

# After an option without a value, options again; after "--", nothing.
expect "$long_options" --dry-run --
expect '' -- ''
expect '' -- --
expect '' --root alpha -- -

finish "bash completion (bash $BASH_VERSION)"

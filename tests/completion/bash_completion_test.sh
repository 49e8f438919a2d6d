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
case $(complete -p flutter-cocos-link 2>&1) in
  *"-o filenames"*"-F _flutter_cocos_link"*) ;;
  *) fail "not registered with -o filenames: $(complete -p flutter-cocos-link 2>&1)" ;;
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

all_options=$(help_options "$tool" | joined)
long_options=$(help_options "$tool" | grep -e '^--' | joined)
[ -n "$all_options" ] || fail "no options read from $tool --help"
enter_scratch

# Options, from the whole list down to one.
expect "$all_options" ''
expect "$all_options" -
expect "$long_options" --
expect '--root' --ro
expect '--flutter' -n --fl
expect '' bogus

# --format's values: as a separate word; after "=" as bash 4 and later split
# it; as one word, as bash 3.2 keeps it, where readline still replaces only
# what follows the "="; and as one word that readline replaces whole, when "="
# is not a word break. Files named like a value do not get in.
expect 'xcode|xml' --format ''
expect 'xcode|xml' --format x
expect 'xcode' --format xc
expect 'xcode|xml' --format =
expect 'xcode' --format = xc
expect 'xml' -n --format = xm
expect '' --format = y
expect 'xcode' --format=xc
expect 'xcode|xml' --format=
COMP_WORDBREAKS=$breaks_without_equals
expect '--format=xcode' --format=xc
expect '--format=xcode|--format=xml' --format=
COMP_WORDBREAKS=$default_breaks

# Folders only, names with spaces whole, for each option that takes a path,
# in each of those forms.
expect 'alpha|beta dir|zz.xcodeproj' --root ''
expect 'alpha' --root al
expect 'alpha/inner' --flutter alpha/
expect 'beta dir' --flutter = b
expect 'zz.xcodeproj' --xcodeproj z
expect 'alpha|beta dir|zz.xcodeproj' --xcodeproj =
expect 'alpha' --root=al
expect 'alpha/inner' --xcodeproj=alpha/i
COMP_WORDBREAKS=$breaks_without_equals
expect '--root=alpha' --root=al
COMP_WORDBREAKS=$default_breaks

# After an option without a value, options again; after "--", nothing.
expect "$long_options" --dry-run --
expect '' -- ''
expect '' -- --
expect '' --root alpha -- -

finish "bash completion (bash $BASH_VERSION)"

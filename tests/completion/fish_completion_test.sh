# Asks fish for completions with `complete -C`, the completion file loaded,
# and compares them with what they should be. Skipped (status 77) without fish.
# Usage: sh fish_completion_test.sh COMPLETION_FILE TOOL
set -u
. "$(dirname "$0")/common.sh"
completion=$(absolute "$1")
tool=$(absolute "$2")
if ! command -v fish >/dev/null 2>&1; then
  echo "fish is not installed: skipped"
  exit 77
fi

# The completions of a command line, without their descriptions, in fish's
# order, joined by "|".
completions() {
  fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$completion" "$1" |
    cut -f 1 | tr '\n' '|' | sed 's/|$//'
}

expect() {
  got=$(completions "$2" | tr '|' '\n' | joined)
  [ "$got" = "$1" ] || fail "'$2': got '$got', want '$1'"
}

all_options=$(help_options "$tool" | joined)
long_options=$(help_options "$tool" | grep -e '^--' | joined)
[ -n "$all_options" ] || fail "no options read from $tool --help"
enter_scratch

expect "$all_options" 'flutter-cocos-link -'
expect "$long_options" 'flutter-cocos-link --'
expect '--root' 'flutter-cocos-link --ro'
expect 'xcode|xml' 'flutter-cocos-link --format '
expect 'xcode' 'flutter-cocos-link -n --format xc'
expect '--format=xcode' 'flutter-cocos-link --format=xc'
expect 'alpha/|beta dir/|zz.xcodeproj/' 'flutter-cocos-link --root '
expect '--root=alpha/' 'flutter-cocos-link --root=al'
expect 'alpha/inner/' 'flutter-cocos-link --flutter alpha/'
expect 'beta dir/' 'flutter-cocos-link --flutter "be'
expect '' 'flutter-cocos-link -- -'

# --xcodeproj offers every folder, the .xcodeproj ones first, in either form.
for line in 'flutter-cocos-link --xcodeproj ' 'flutter-cocos-link --xcodeproj='; do
  prefix=${line##* }
  got=$(completions "$line")
  case $got in
    "${prefix}zz.xcodeproj/|"*) ;;
    *) fail "'$line': the .xcodeproj folder is not first: '$got'" ;;
  esac
  sorted=$(echo "$got" | tr '|' '\n' | joined)
  want="${prefix}alpha/|${prefix}beta dir/|${prefix}zz.xcodeproj/"
  [ "$sorted" = "$want" ] || fail "'$line': got '$sorted', want '$want'"
done

finish "fish completion ($(fish --version))"

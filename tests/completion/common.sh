# Shared by the completion tests (sourced; POSIX sh and bash 3.2).

failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The path made absolute against the working folder (the tests change it).
absolute() {
  case $1 in
    /*) echo "$1" ;;
    *) echo "$PWD/$1" ;;
  esac
}

# Lines of standard input, sorted bytewise and joined by "|".
joined() {
  LC_ALL=C sort | tr '\n' '|' | sed 's/|$//'
}

# The options of TOOL's --help option list, short and long, one per line.
help_options() {
  "$1" --help | sed -n 's/^  \(-[a-zA-Z]\), \(--[a-z-]*\).*/\1\
\2/p; s/^      \(--[a-z-]*\).*/\1/p'
}

# A scratch folder of folders to complete (one a .xcodeproj that sorts last,
# one with a space) and files that must not be offered; the test runs in it.
enter_scratch() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/fcl-completion.XXXXXX") || exit 1
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/alpha/inner" "$scratch/beta dir" "$scratch/zz.xcodeproj"
  touch "$scratch/alpha.txt" "$scratch/xcode-notes"
  cd "$scratch" || exit 1
}

# Ends the test: status 1 after any failure.
finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$1: $failures checks failed"
    exit 1
  fi
  echo "$1: all checks passed"
}

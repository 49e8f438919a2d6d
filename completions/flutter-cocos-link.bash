# bash completion for flutter-cocos-link.
#
# Works in bash 3.2 (what macOS ships) and later, with or without the
# bash-completion package: it needs none of that package's helpers, nor
# compopt or mapfile. Install it where bash-completion looks
# (share/bash-completion/completions/flutter-cocos-link), or source it from
# ~/.bashrc.

# Adds the folders that begin with $2 to COMPREPLY, each behind the prefix $1.
# One per line, so names with spaces stay whole and nothing is globbed.
_flutter_cocos_link_folders() {
  local folder
  while IFS= read -r folder; do
    COMPREPLY+=("$1$folder")
  done < <(compgen -d -- "$2")
}

_flutter_cocos_link() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev='' before='' option='' value='' prefix='' k
  [ "$COMP_CWORD" -ge 1 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  [ "$COMP_CWORD" -ge 2 ] && before=${COMP_WORDS[COMP_CWORD - 2]}
  COMPREPLY=()

  # "--" ends the options, and the tool takes no other arguments.
  for ((k = 1; k < COMP_CWORD; k++)); do
    [ "${COMP_WORDS[k]}" = "--" ] && return 0
  done

  # The option whose value is being typed, and the value so far. With "=" in
  # COMP_WORDBREAKS (the default) bash splits --format=xc into "--format",
  # "=", "xc", and replaces only what follows the "="; without it the word is
  # whole, and the replies keep the "--format=" in front.
  if [ "$cur" = "=" ] && [[ $prev == --* ]]; then
    option=$prev
  elif [ "$prev" = "=" ] && [[ $before == --* ]]; then
    option=$before value=$cur
  elif [[ $cur == --*=* ]]; then
    option=${cur%%=*} value=${cur#*=} prefix=${cur%%=*}=
  else
    case $prev in
      --root | --flutter | --xcodeproj | --format) option=$prev value=$cur ;;
    esac
  fi

  case $option in
    --format)
      local form
      for form in xml xcode; do
        case $form in "$value"*) COMPREPLY+=("$prefix$form") ;; esac
      done
      ;;
    # A .xcodeproj is a folder, so it is among the folders; bash sorts the
    # replies, so it cannot put those first.
    --root | --flutter | --xcodeproj)
      _flutter_cocos_link_folders "$prefix" "$value"
      ;;
    '')
      COMPREPLY=($(compgen -W '-h --help --version --root --flutter --xcodeproj
                                -n --dry-run --format' -- "$cur"))
      ;;
  esac
  return 0
}

complete -o filenames -F _flutter_cocos_link flutter-cocos-link

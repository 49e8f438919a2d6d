# bash completion for flutter-cocos-link.
#
# Works in bash 3.2 (what macOS ships) and later, with or without the
# bash-completion package: it needs none of that package's helpers, nor
# compopt or mapfile. Install it where bash-completion looks
# (share/bash-completion/completions/flutter-cocos-link), or source it from
# ~/.bashrc.

_flutter_cocos_link() {
  local cur=${COMP_WORDS[COMP_CWORD]} word=$2 prev='' before='' option='' value='' lead='' k
  [ "$COMP_CWORD" -ge 1 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  [ "$COMP_CWORD" -ge 2 ] && before=${COMP_WORDS[COMP_CWORD - 2]}
  COMPREPLY=()

  # "--" ends the options, and the tool takes no other arguments.
  for ((k = 1; k < COMP_CWORD; k++)); do
    [ "${COMP_WORDS[k]}" = "--" ] && return 0
  done

  # The option whose value is being typed, and the value so far. Readline
  # replaces only its own word ($2), which begins after the last character of
  # COMP_WORDBREAKS ("=" among them by default). Bash 4 and later split
  # COMP_WORDS there too: --format=xc arrives as "--format", "=", "xc".
  # Bash 3.2 keeps "--format=xc" whole, as every bash does when "=" is not a
  # word break; the replies then leave out the part of it that stays on the
  # line ($lead).
  if [ "$cur" = "=" ] && [[ $prev == --* ]]; then
    option=$prev
  elif [ "$prev" = "=" ] && [[ $before == --* ]]; then
    option=$before value=$cur
  elif [[ $cur == --*=* ]]; then
    option=${cur%%=*} value=${cur#*=} lead=${cur%"$word"}
  else
    case $prev in
      --root | --flutter | --xcodeproj | --format) option=$prev value=$cur ;;
    esac
  fi

  local candidate
  case $option in
    --format)
      for candidate in xml xcode; do
        case $candidate in "$value"*) COMPREPLY+=("$candidate") ;; esac
      done
      ;;
    # A .xcodeproj is a folder, so it is among the folders; bash sorts the
    # replies, so it cannot put those first. One per line, so names with
    # spaces stay whole and nothing is globbed.
    --root | --flutter | --xcodeproj)
      while IFS= read -r candidate; do
        COMPREPLY+=("$candidate")
      done < <(compgen -d -- "$value")
      ;;
    '')
      COMPREPLY=($(compgen -W '-h --help --version --root --flutter --xcodeproj
                                -n --dry-run --format' -- "$cur"))
      ;;
  esac
  if [[ $cur == --*=* ]]; then
    for ((k = 0; k < ${#COMPREPLY[@]}; k++)); do
      candidate="$option=${COMPREPLY[k]}"
      COMPREPLY[k]=${candidate#"$lead"}
    done
  fi
  return 0
}

complete -o filenames -F _flutter_cocos_link flutter-cocos-link

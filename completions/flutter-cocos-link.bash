# bash completion for flutter-cocos-link.
#
# Works in bash 3.2 (what macOS ships) and later, with or without the
# bash-completion package: it needs none of that package's helpers, nor
# compopt or mapfile. Install it where bash-completion looks
# (share/bash-completion/completions/flutter-cocos-link), or source it from
# ~/.bashrc.
#
# Registered with -o nospace and without -o filenames, so that readline adds
# nothing to a reply: a word (an option, "xml", "xcode") carries its own
# trailing space, whatever folders exist, and a folder is escaped here and
# ends in "/", ready for the next name.

# The typed word as the shell will read it, in $_fcl_plain: backslashes and
# quotes taken away (compgen -d takes names as they are).
_flutter_cocos_link_dequote() {
  local text=$1 c quote=''
  _fcl_plain=''
  while [ -n "$text" ]; do
    c=${text:0:1} text=${text:1}
    if [ "$quote" = "'" ]; then
      [ "$c" = "'" ] && quote='' || _fcl_plain+=$c
    elif [ "$c" = '\' ] && [ -n "$text" ]; then
      # Inside double quotes a backslash escapes only $ ` " and \; before
      # anything else it stays.
      if [ "$quote" = '"' ]; then
        case ${text:0:1} in
          '$' | '`' | '"' | '\') ;;
          *) _fcl_plain+=$c ;;
        esac
      fi
      _fcl_plain+=${text:0:1} text=${text:1}
    elif [ "$c" = '"' ] && [ "$quote" = '"' ]; then
      quote=''
    elif [ -z "$quote" ] && { [ "$c" = '"' ] || [ "$c" = "'" ]; }; then
      quote=$c
    else
      _fcl_plain+=$c
    fi
  done
}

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
      --root | --flutter | --xcodeproj | --format | --frameworks) option=$prev value=$cur ;;
    esac
  fi

  local candidate tilde quoted _fcl_plain
  case $option in
    --format)
      for candidate in xml xcode; do
        case $candidate in "$value"*) COMPREPLY+=("$candidate ") ;; esac
      done
      ;;
    # A .xcodeproj is a folder, so it is among the folders; bash sorts the
    # replies, so it cannot put those first. One per line, so names with
    # spaces stay whole and nothing is globbed. A leading "~" or "~user"
    # stays as typed, for the shell to expand.
    --root | --flutter | --xcodeproj | --frameworks)
      _flutter_cocos_link_dequote "$value"
      while IFS= read -r candidate; do
        tilde=''
        case $candidate in "~"*) tilde=${candidate%%/*} candidate=${candidate#"$tilde"} ;; esac
        quoted=''
        [ -n "$candidate" ] && printf -v quoted '%q' "$candidate"
        COMPREPLY+=("$tilde$quoted/")
      done < <(compgen -d -- "$_fcl_plain")
      ;;
    '')
      for candidate in $(compgen -W '-h --help -V --version --root --flutter --xcodeproj
                                     -n --dry-run --format --embed --frameworks' -- "$cur"); do
        COMPREPLY+=("$candidate ")
      done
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

complete -o nospace -F _flutter_cocos_link flutter-cocos-link

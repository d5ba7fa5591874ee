# Bash completion for qubmake: the switches (read from the program's own
# --help, so the list follows the program), their file and directory
# arguments, and the targets of the makefile that the command line reads.
# Installed under the name make as well, it also completes make.

# The switches of the usage text, one a line; a long switch that needs an
# argument ends in "=".
_qubmake_switches() {
  "$1" --help 2>/dev/null | sed -n 's/^  \(-[^ ].*\)$/\1/p' | sed 's/  .*//' |
    tr ',' '\n' | sed -e 's/^ *//' -e 's/[ [].*//' -e 's/=.*/=/'
}

# The targets of the makefiles, from the data base that -p prints. The run
# asks under -n and -q for a goal that no makefile names, so that no command
# of the makefile's own rules is run. Special targets (a leading dot) are
# left out.
_qubmake_targets() {
  "$@" -n -q -p .qubmake-completion-probe 2>/dev/null | awk '
    /^# Files$/ { in_files = 1; next }
    /^# (VPATH Search Paths|Finished Make data base)/ { in_files = 0 }
    !in_files { next }
    /^# Not a target:$/ { not_target = 1; next }
    /^[^#\t ][^:]*:/ {
      name = $0; sub(/:.*/, "", name)
      if (!not_target && name !~ /^\./) print name
      not_target = 0
    }'
}

# The switch whose argument is being typed, or nothing. Bash splits
# "--file=x" into "--file", "=" and "x".
_qubmake_argument_of() {
  local cword=$1
  if [[ ${COMP_WORDS[cword]} == "=" ]]; then
    printf '%s' "${COMP_WORDS[cword-1]}"
  elif [[ ${COMP_WORDS[cword-1]} == "=" ]]; then
    ((cword >= 2)) && printf '%s' "${COMP_WORDS[cword-2]}"
  else
    printf '%s' "${COMP_WORDS[cword-1]}"
  fi
}

_qubmake() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  [[ $cur == "=" ]] && cur=""
  local program=${COMP_WORDS[0]}
  [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
  COMPREPLY=()

  case $(_qubmake_argument_of "$COMP_CWORD") in
    -f|--file|--makefile|-o|--old-file|--assume-old|-W|--what-if|--new-file|--assume-new)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
    -C|--directory|-I|--include-dir)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return ;;
    -j|--jobs|-l|--load-average|--max-load)
      [[ $cur == -* ]] || return ;;
  esac

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_qubmake_switches "$program")" -- "$cur")
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    return
  fi

  # The words that choose what is read: -f, -C and -I with their arguments,
  # and variable definitions.
  local chosen=() i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      -f|--file|--makefile|-C|--directory|-I|--include-dir)
        if [[ ${COMP_WORDS[i+1]} == "=" ]]; then
          chosen+=("$word=${COMP_WORDS[i+2]}"); ((i += 2))
        elif ((i + 1 < COMP_CWORD)); then
          chosen+=("$word" "${COMP_WORDS[i+1]}"); ((i += 1))
        fi ;;
      -f?*|-C?*|-I?*) chosen+=("$word") ;;
      -*) ;;
      *=*) chosen+=("$word") ;;
    esac
  done
  mapfile -t COMPREPLY < <(compgen -W "$(_qubmake_targets "$program" "${chosen[@]}")" -- "$cur")
}

complete -F _qubmake qubmake
[[ ${BASH_SOURCE[0]##*/} == make ]] && complete -F _qubmake make

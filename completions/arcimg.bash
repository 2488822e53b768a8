# Bash completion for arcimg: the command, its options, and the files each
# takes: STI images (or, after -a, the archive's stored names are left to the
# user), a folder after -d, sidecars, PNG files and a palette file for import. Installed as
# share/bash-completion/completions/arcimg; to try it without installing:
#   source completions/arcimg.bash

_arcimg() {
  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  case $previous in
    -a | --archive | -o | --output | --palette)
      compopt -o default 2>/dev/null
      return 0
      ;;
    -d | --directory)
      compopt -o dirnames 2>/dev/null
      return 0
      ;;
  esac

  # The command is the first word that is not an option; options may stand
  # anywhere before "--".
  local command="" options=1 archive=0 i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if ((options)); then
      case ${COMP_WORDS[i]} in
        --) options=0; continue ;;
        -a | --archive) archive=1; i=$((i + 1)); continue ;;
        -d | --directory | -o | --output | --palette) i=$((i + 1)); continue ;;
        --archive=* | -a?*) archive=1; continue ;;
        -*) continue ;;
      esac
    fi
    [ -z "$command" ] && command=${COMP_WORDS[i]}
  done

  if [ -z "$command" ]; then
    if ((options)) && [[ $current == -* ]]; then
      COMPREPLY=($(compgen -W '-h --help --version' -- "$current"))
    else
      COMPREPLY=($(compgen -W 'info export import' -- "$current"))
    fi
    return 0
  fi

  if ((options)) && [[ $current == -* ]]; then
    local words
    case $command in
      info) words='-a --archive' ;;
      export) words='-a --archive -d --directory -f --force -v --verbose' ;;
      import) words='-o --output -f --force -v --verbose --remap --palette' ;;
    esac
    COMPREPLY=($(compgen -W "$words -h --help --version" -- "$current"))
    return 0
  fi
  # Patterns over an archive's names are free text.
  ((archive)) && return 0
  # No replies: bash completes file names itself, quoting them.
  compopt -o default 2>/dev/null
  return 0
}

complete -F _arcimg arcimg

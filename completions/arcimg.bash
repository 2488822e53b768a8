# Bash completion for arcimg: the command, its options, and the files each
# takes: STI images, or after -a ARCHIVE the archive's stored names ending in
# .sti (listed by arcdig, one folder level at a time, as arcdig's completion
# does), a folder after -d, sidecars (*.sti.json) for import, PNG files
# too when -o names the output, and a palette file after --palette. Installed as
# share/bash-completion/completions/arcimg beside arcdig's, whose helpers it
# loads; to try it without installing:
#   source completions/arcimg.bash

# arcdig's completion beside this file: completions/arcdig.bash in the
# source tree, arcdig where it is installed.
if ! declare -F _arcdig_stored_names >/dev/null; then
  for _arcimg_helpers in "$(dirname -- "${BASH_SOURCE[0]}")"/arcdig{.bash,}; do
    if [[ -f $_arcimg_helpers ]]; then
      source "$_arcimg_helpers"
      break
    fi
  done
  unset _arcimg_helpers
fi

_arcimg() {
  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  local open_quote word_kept  # set by _arcdig_dequote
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
  local command="" options=1 archive=0 archive_path="" output=0 i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if ((options)); then
      case ${COMP_WORDS[i]} in
        --) options=0; continue ;;
        -a | --archive) archive=1; i=$((i + 1)); archive_path=${COMP_WORDS[i]-}; continue ;;
        -o | --output) output=1; i=$((i + 1)); continue ;;
        -d | --directory | --palette) i=$((i + 1)); continue ;;
        --archive=*) archive=1; archive_path=${COMP_WORDS[i]#--archive=}; continue ;;
        -a?*) archive=1; archive_path=${COMP_WORDS[i]#-a}; continue ;;
        --output=* | -o?*) output=1; continue ;;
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
  # Patterns over an archive's names: its stored names that end in .sti.
  if ((archive)); then
    declare -F _arcdig_stored_names >/dev/null || return 0
    local program=arcdig
    [[ ${COMP_WORDS[0]} == */* ]] && program=$(dirname -- "${COMP_WORDS[0]}")/arcdig
    _arcdig_dequote "$archive_path"
    _arcdig_stored_names "$program" "$REPLY" "$current" .sti
    return 0
  fi
  # Sidecars, and the folders that may hold them; with -o, PNG files too.
  if [[ $command == import ]] && ((!output)) && declare -F _arcdig_dequote >/dev/null; then
    local path IFS=$'\n'
    _arcdig_dequote "$current"
    for path in $(compgen -f -- "$REPLY"); do
      [[ -d $path || ${path,,} == *.sti.json ]] && COMPREPLY+=("$path")
    done
    compopt -o filenames 2>/dev/null
    return 0
  fi
  # No replies: bash completes file names itself, quoting them.
  compopt -o default 2>/dev/null
  return 0
}

complete -F _arcimg arcimg

# Bash completion for arcpack: its options, the archive (files and
# folders) and the folder to pack or update from. Installed as
# share/bash-completion/completions/arcpack; to try it without installing:
#   source completions/arcpack.bash

_arcpack() {
  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  case $previous in
    # A library name, base path or pattern is free text.
    -n | --library-name | -b | --base-path | --exclude | --remove) return 0 ;;
    --like)
      compopt -o default 2>/dev/null
      return 0
      ;;
  esac

  # Options may stand anywhere before "--"; count the words that are not.
  # checking: 1 in the modes whose one operand is ARCHIVE (--check, --info),
  # 2 when the archive was joined to the option (--check=ARCHIVE).
  local positional=0 options=1 checking=0 i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if ((!options)); then
      positional=$((positional + 1))
      continue
    fi
    case ${COMP_WORDS[i]} in
      --) options=0 ;;
      -n | --library-name | -b | --base-path | --exclude | --remove | --like) i=$((i + 1)) ;;
      --check | --info) ((checking)) || checking=1 ;;
      --check=* | --info=*) checking=2 ;;
      -*) ;;
      *) positional=$((positional + 1)) ;;
    esac
  done

  if ((options)) && [[ $current == -* ]]; then
    COMPREPLY=($(compgen -W '-n --library-name -b --base-path -f --force -v --verbose -u --update --like --exclude
      --remove --check --strict --info -h --help --version' -- "$current"))
    return 0
  fi
  ((checking == 2 || (checking == 1 && positional > 0))) && return 0
  # No replies: bash completes file or folder names itself, quoting them.
  case $positional in
    0) compopt -o default 2>/dev/null ;;   # ARCHIVE
    1) compopt -o dirnames 2>/dev/null ;;  # FOLDER
  esac
  return 0
}

complete -F _arcpack arcpack

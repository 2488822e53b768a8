#!/usr/bin/env bash
# Drives the bash completion of arcdig, arcpack or arcimg the way bash does (COMP_WORDS,
# COMP_CWORD) and compares the replies, and the completion options asked for,
# with a table. For arcdig the replies are also fed back through the shell to
# show that a completed stored name reaches arcdig unchanged.
#   completion_test.sh arcdig|arcpack|arcimg COMPLETION_FILE ARCDIG_BINARY EXAMPLES_DIR
set -uo pipefail
program=$1 completion=$2 arcdig=$3 examples=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/arcdig-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$examples"/*.slf "$work"/
mkdir "$work/out" "$work/my dir"
cp "$examples/faces.slf" "$work/my dir/faces copy.slf"
cp "$examples/bigitems.slf" "$work/BIG.SLF"
cp "$examples/pictures.slf" "$work/my dir/pictures copy.slf"
: >"$work/notes.txt"
if [[ $program == arcimg ]]; then
  mkdir "$work/sidecars"
  : >"$work/soldier.sti.json"
  : >"$work/soldier-000.png"
fi
# shellcheck source=/dev/null
source "$completion" || exit 1
cd "$work" || exit 1
# Outside a real completion compopt refuses to work: record what is asked.
compopt() {
  local IFS=' '
  options_asked+="$* "
}

failures=0
# check EXPECTED_REPLIES EXPECTED_OPTIONS WORD... : the last word is the one
# being completed; replies are sorted and joined with one blank.
check() {
  local expected=$1 expected_options=$2
  shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  options_asked=""
  "_$program"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' ')
  if [[ $got != "$expected" || ${options_asked% } != "$expected_options" ]]; then
    printf 'FAIL: %s\n  replies: [%s], expected [%s]\n  options: [%s], expected [%s]\n' \
      "$*" "$got" "$expected" "${options_asked% }" "$expected_options"
    failures=$((failures + 1))
  fi
}

# as_typed KEYS: what an interactive bash with the completion loaded makes of
# KEYS typed at it ($'\t' is Tab): first the line as it stands, as {LINE},
# then the words it hands to the command, one per line as <WORD>. Readline
# itself puts each reply into the line, keeping or closing the user's quotes,
# so this is what a user gets.
as_typed() {
  {
    printf 'source %q\nPATH=%q:$PATH\n' "$completion" "$(dirname "$arcdig")"
    printf 'bind -x %q\n' '"\C-x": printf "{%s}\n" "$READLINE_LINE"'
    # Ctrl+X shows the line; Ctrl+A, then print the words of the line instead
    # of running it. A quote left open swallows the exit: the timeout ends
    # bash then.
    printf '%s\030\001printf "<%%s>\\n" \nexit\n' "$1"
  } | HOME=$work INPUTRC=/dev/null TERM=dumb HISTFILE=/dev/null \
    timeout 10 script -qec 'bash --norc --noprofile -i' /dev/null | tr -d '\r' | sed -n 's/^\([{<]\)\(.*\)[}>]$/\1\2/p'
}

# typed_check EXPECTED_LINE_END EXPECTED_WORD KEYS: after KEYS, the line ends
# in EXPECTED_LINE_END and the last word bash hands on is EXPECTED_WORD.
typed_check() {
  local expected_end=$1 expected=$2 keys=$3 got line words
  got=$(as_typed "$keys")
  line=$(sed -n 's/^{//p' <<<"$got")
  words=$(sed -n 's/^<//p' <<<"$got")
  if [[ $line != *"$expected_end" || ${words##*$'\n'} != "$expected" ]]; then
    printf 'FAIL: typed %q\n  line: [%s], expected to end in [%s]\n  words: [%s], expected last [%s]\n' \
      "$keys" "$line" "$expected_end" "${words//$'\n'/ }" "$expected"
    failures=$((failures + 1))
  fi
}

case $program in
  arcdig)
    a=$arcdig
    check '-h -j -l -n -o' '' "$a" -
    check '-l' '' "$a" -o -l
    # Archives: .slf files in any letter case, and folders; not other files.
    check 'BIG.SLF bigitems.slf faces.slf my dir out pictures.slf tilesets.slf' '-o filenames' "$a" -l ''
    check 'tilesets.slf' '-o filenames' "$a" -l t
    check 'my dir/faces copy.slf' '-o filenames' "$a" "'my dir/f"
    # Stored names, one folder level at a time, escaped for the shell.
    check '0\\ 149\\ 49\\ 50\\ tileset.dat' '' "$a" -l tilesets.slf ''
    check '49\\' '-o nospace' "$a" -l tilesets.slf 49
    check '49\\Rock.sti 49\\grass.sti 49\\trees\\ 49\\water.sti' '' "$a" -l tilesets.slf '49\\'
    check '49\\trees\\palm.sti' '' "$a" tilesets.slf '49\\trees\\'
    # Letter case is ignored, as arcdig ignores it; the typed part stays.
    check '49\\rock.sti' '' "$a" -l tilesets.slf '49\\r'
    check 'Face33\\ Fox.sti' '' "$a" -n faces.slf 'F'
    # Inside a quote the user opened, names go in as they are.
    check '49\trees\' '-o nospace' "$a" -l tilesets.slf "'49\\t"
    check 'gun01.sti gun02.sti gun03.sti' '' "$a" bigitems.slf gun01.sti '"gun'
    # The archive as typed: quoted, with a blank, or through PATH.
    check 'face33\\ fox.sti' '' "$a" "'my dir/faces copy.slf'" f
    check 'face33\\ fox.sti' '' "$a" 'my\ dir/faces\ copy.slf' f
    PATH="$(dirname "$a"):$PATH" check 'knife01.sti' '' arcdig BIG.SLF k
    # Nothing to offer: a pattern with wildcards, a missing archive, no match.
    check '' '' "$a" faces.slf '*speck*'
    check '' '' "$a" missing.slf ''
    check '' '' "$a" faces.slf zz
    # -d after the archive, then folders (completed by bash), then nothing.
    check '-d' '' "$a" faces.slf speck.sti -
    check '' '-o dirnames' "$a" faces.slf speck.sti -d ''
    check '' '' "$a" faces.slf speck.sti -d out ''

    # Typed at bash: two folder levels keep the user's quoting, single,
    # double, opened mid-word or none, and the stored name reaches arcdig.
    if command -v script >/dev/null; then
      typed_check " '49\\'trees\\\\palm.sti " '49\trees\palm.sti' $'arcdig -l tilesets.slf \'4\tt\tp\t'
      typed_check ' "49\\"trees\\palm.sti ' '49\trees\palm.sti' $'arcdig -l tilesets.slf "4\tt\tp\t'
      typed_check ' 49\\trees\\palm.sti ' '49\trees\palm.sti' $'arcdig -l tilesets.slf 4\tt\tp\t'
      typed_check " 49\\\\'trees\\'palm.sti " '49\trees\palm.sti' $'arcdig -l tilesets.slf 49\\\\\'t\tp\t'
      typed_check " 'face33\\'ivan.sti " 'face33\ivan.sti' $'arcdig -l faces.slf \'fa\tiv\t'
      # The README's examples.
      typed_check ' 49\\grass.sti ' '49\grass.sti' $'arcdig -l tilesets.slf 49\\\\gr\t'
      typed_check " '49\\grass.sti' " '49\grass.sti' $'arcdig -l tilesets.slf \'49\\gr\t'
      typed_check ' "49\\trees\\"' '49\trees\' $'arcdig -l tilesets.slf "49\\\\t\t'
      typed_check ' "49\\trees\\"palm.sti ' '49\trees\palm.sti' $'arcdig -l tilesets.slf "49\\\\t\tp\t'
    else
      echo "skipped the cases typed at bash: no script(1) to give it a terminal"
    fi

    # Completed words, read back by the shell, are the stored names.
    check '49\\Rock.sti 49\\grass.sti 49\\trees\\ 49\\water.sti' '' "$a" -l tilesets.slf '49\\'
    for word in "${COMPREPLY[@]}"; do
      [[ $word == *\\ ]] && continue  # a folder level, not a name
      eval "set -- $word"
      listed=$("$arcdig" -l tilesets.slf "$1")
      if [[ $1 != 49\\?* || $listed != "$1   "*" bytes" ]]; then
        printf 'FAIL: %s reaches arcdig as %q and lists [%s]\n' "$word" "$1" "$listed"
        failures=$((failures + 1))
      fi
    done
    # The completion's working variables stay its own, not the user's shell's.
    if declare -p open_quote word_kept >/dev/null 2>&1; then
      echo "FAIL: the completion left open_quote or word_kept set in the shell"
      failures=$((failures + 1))
    fi
    ;;
  arcpack)
    all='--base-path --check --exclude --force --help --info --library-name --like --remove --strict --update --verbose --version'
    check "$all" '' arcpack --
    check "$all -b -f -h -n -u -v" '' arcpack -
    check '--library-name --like' '' arcpack --li
    # Option arguments: free text, or an archive after --like.
    check '' '' arcpack -n ''
    check '' '' arcpack --base-path ''
    check '' '' arcpack --exclude ''
    check '' '' arcpack --remove ''
    check '' '-o default' arcpack --remove '*.bak' ''
    # --check and --info: one operand, the archive, with options anywhere.
    check '' '-o default' arcpack --check ''
    check '' '-o default' arcpack --check -v ''
    check '' '-o default' arcpack -v --strict --check ''
    check '' '' arcpack --check game.slf ''
    check '--strict' '' arcpack --check game.slf --st
    check '' '' arcpack --check=game.slf ''
    check '' '-o default' arcpack --info ''
    check '' '' arcpack --info game.slf ''
    check '' '' arcpack game.slf --info ''
    check '' '-o default' arcpack --like ''
    check '' '-o default' arcpack --like orig.slf ''
    check '' '-o dirnames' arcpack --exclude '*~' -u game.slf ''
    # ARCHIVE, then FOLDER, then nothing; options anywhere before --.
    check '' '-o default' arcpack ''
    check '' '-o dirnames' arcpack game.slf ''
    check '' '-o dirnames' arcpack -f -b 'data\' game.slf -v ''
    check '' '' arcpack game.slf folder ''
    check '' '-o default' arcpack -- -
    check '' '-o dirnames' arcpack -- -game.slf ''
    ;;
  arcimg)
    check 'export import info' '' arcimg ''
    check 'import info' '' arcimg i
    check '--help --version -h' '' arcimg -
    check '--archive --directory --force --help --verbose --version -a -d -f -h -v' '' arcimg export -
    check '--archive --help --version -a -h' '' arcimg info -
    check '--remap' '' arcimg -v import --re
    # Option arguments: an archive or output file, a folder after -d.
    check '' '-o default' arcimg export -a ''
    check '' '-o dirnames' arcimg export -f -d ''
    check '' '-o default' arcimg import -o ''
    check '--palette' '' arcimg import --pal
    check '' '-o default' arcimg import --palette ''
    # Operands: files; after -a ARCHIVE its stored names that end in .sti,
    # one folder level at a time, listed by the arcdig beside arcimg or on
    # PATH, in any form of -a and quoting.
    check '' '-o default' arcimg export -d out ''
    b=$(dirname "$arcdig")
    check 'anims\\ interface\\ tiles\\' '' "$b/arcimg" export -a pictures.slf ''
    check 'anims\\soldier.sti' '' "$b/arcimg" export -a pictures.slf 'anims\\'
    PATH="$b:$PATH" check 'tiles\\grass.sti' '' arcimg --archive=pictures.slf info 'tiles\\g'
    PATH="$b:$PATH" check 'anims\soldier.sti' '' arcimg info -a"'my dir/pictures copy.slf'" "'anims\\s"
    # Only .sti names: tileset.dat is not offered, nor is a name in a
    # pattern with wildcards, or anything of a missing archive.
    check '0\\grass.sti 0\\water.sti' '' "$b/arcimg" export -a tilesets.slf '0\\'
    check '' '' "$b/arcimg" export -a tilesets.slf 'tileset'
    check '' '' "$b/arcimg" export -a pictures.slf '*'
    check '' '' "$b/arcimg" export -a missing.slf ''
    # import: sidecars and folders; with -o, any file (PNG pictures).
    check 'my dir out sidecars soldier.sti.json' '-o filenames' arcimg import ''
    check 'soldier.sti.json' '-o filenames' arcimg -v import so
    check '' '-o default' arcimg import -o new.sti ''
    check '' '-o filenames' arcimg import -- -
    # Installed, the completions are files named after their programs, and
    # arcimg's finds arcdig's beside it.
    mkdir "$work/installed"
    cp "$completion" "$work/installed/arcimg"
    cp "$(dirname "$completion")/arcdig.bash" "$work/installed/arcdig"
    installed=$(bash --norc --noprofile -c 'source "$1/installed/arcimg" && COMP_WORDS=("$2" export -a pictures.slf an)
      COMP_CWORD=4 && compopt() { :; } && _arcimg && printf "%s\n" "${COMPREPLY[@]}"' _ "$work" "$b/arcimg")
    if [[ $installed != 'anims\\' ]]; then
      printf 'FAIL: installed, arcimg completes [%s], expected [anims\\\\]\n' "$installed"
      failures=$((failures + 1))
    fi
    ;;
  *)
    echo "unknown program $program" >&2
    exit 2
    ;;
esac

if ((failures > 0)); then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "all $program completion cases passed"

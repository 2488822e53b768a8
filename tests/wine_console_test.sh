#!/usr/bin/env bash
# The Windows console path run for real: arcdig.exe and arcpack.exe under
# wine, each inside a pseudo-terminal that tmux gives it, so that wine gives
# them a console whose keys come from that terminal.
#   - The overwrite question: y answers yes; an arrow key, which the Windows
#     console delivers as an extended key of two codes, answers two
#     questions no.
#   - A console window of its own: the run ends with how it went, waits for
#     a key, and then ends. Wine's console is shared with the Unix terminal,
#     so the shipped programs never see one there and nothing is waited for;
#     the test program own_window.exe runs each program's whole run on a
#     console that calls the window its own.
#   - What is dropped on a program in such a window: a folder on arcpack.exe
#     is packed into FOLDER.slf beside it, an archive on arcpack.exe is shown
#     (--info) and checked (--check), an archive on arcimg.exe is exported
#     into a folder named after it.
# Every wait polls the screen or a status file, with a generous limit.
#   wine_console_test.sh WINE ARCDIG_EXE ARCPACK_EXE ARCIMG_EXE OWN_WINDOW_EXE PICTURES_SLF
set -uo pipefail
wine=$1 arcdig=$2 arcpack=$3 arcimg=$4 own_window=$5 pictures=$6
for tool in tmux python3; do
  command -v "$tool" >/dev/null || {
    echo "skipped: $tool is not installed (scripts/test-windows installs it)"
    exit 77
  }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/arcdig-wine-console.XXXXXX")
# Each run gets a tmux server of its own: a server just told to quit may
# still hold its socket when the next one starts.
runs=0
socket=arcdig-wine-console-$$-$runs
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Waits up to five minutes for CONDITION (a command) to hold; a busy machine
# starts wine slowly.
wait_for() {
  local tries=1500
  until "$@"; do
    tries=$((tries - 1))
    ((tries > 0)) || return 1
    sleep 0.2
  done
}
screen() { tmux -L "$socket" capture-pane -p -t run; }
screen_shows() { screen | grep -qF -- "$1"; }
finished() { [ -s "$work/status" ]; }

# start DIR ENV... -- PROGRAM ARGS...: runs the program under wine in a new
# pseudo-terminal in DIR; its exit status goes to $work/status.
start() {
  local dir=$1
  shift
  local environment=()
  while [ "$1" != -- ]; do
    environment+=("$1")
    shift
  done
  shift
  rm -f "$work/status"
  local command
  command=$(printf '%q ' cd "$dir")
  command+="&& $(printf '%q ' env "${environment[@]}" "$wine" "$@"); echo \$? >$(printf '%q' "$work/status")"
  tmux -L "$socket" kill-server 2>/dev/null
  runs=$((runs + 1))
  socket=arcdig-wine-console-$$-$runs
  tmux -L "$socket" new-session -d -s run -x 100 -y 40 "$command; sleep 600"
}

# The SLF archive t.slf: a.sti, b.sti and c.sti, base path t\.
write_archive() {
  python3 - "$1" <<'EOF'
import struct, sys
members = [(b"a.sti", b"new a"), (b"b.sti", b"new b"), (b"c.sti", b"new c")]
header = bytearray(532)
header[0:5] = b"t.slf"
header[256:258] = b"t\\"
struct.pack_into("<i", header, 512, len(members))
data, records, offset = b"", b"", 532
for name, contents in members:
    record = bytearray(280)
    record[0:len(name)] = name
    struct.pack_into("<ii", record, 256, offset, len(contents))
    data += contents
    records += bytes(record)
    offset += len(contents)
open(sys.argv[1], "wb").write(bytes(header) + data + records)
EOF
}

# --- The overwrite question ----------------------------------------------------
mkdir -p "$work/question/out"
write_archive "$work/question/t.slf"
for name in a b c; do echo "old $name" >"$work/question/out/$name.sti"; done
start "$work/question" WINEDEBUG=-all -- "$arcdig" t.slf '*' -d out
if wait_for screen_shows "a.sti already exists. Overwrite? (y/n)"; then
  tmux -L "$socket" send-keys -t run y
  if wait_for screen_shows "b.sti already exists. Overwrite? (y/n)"; then
    tmux -L "$socket" send-keys -t run Up
    wait_for finished || fail "question: arcdig.exe did not end after the arrow key"
  else
    fail "question: no second question after y:$(echo; screen)"
  fi
else
  fail "question: no question on the screen:$(echo; screen)"
fi
if finished; then
  [ "$(cat "$work/status")" = 0 ] || fail "question: exit status $(cat "$work/status")"
  expected="a.sti already exists. Overwrite? (y/n) yes
b.sti already exists. Overwrite? (y/n) no
c.sti already exists. Overwrite? (y/n) no"
  [ "$(screen | grep -F 'already exists')" = "$expected" ] || fail "question: the screen shows:$(echo; screen)"
  [ "$(cat "$work/question/out/a.sti")" = "new a" ] || fail "question: a.sti was not replaced after y"
  [ "$(cat "$work/question/out/b.sti")" = "old b" ] || fail "question: b.sti was replaced after the arrow key"
  [ "$(cat "$work/question/out/c.sti")" = "old c" ] || fail "question: c.sti was replaced after the arrow key"
fi

# --- A console window of its own ---------------------------------------------------
mkdir -p "$work/own"
start "$work/own" WINEDEBUG=-all -- "$own_window" arcdig
if wait_for screen_shows "Press any key to close this window."; then
  screen_shows "arcdig: too few arguments" || fail "own window: no error on the screen:$(echo; screen)"
  screen_shows "arcdig stopped: see the message above." || fail "own window: no closing lines:$(echo; screen)"
  finished && fail "own window: arcdig.exe ended before a key was pressed"
  tmux -L "$socket" send-keys -t run x
  wait_for finished || fail "own window: arcdig.exe did not end after a key"
  finished && { [ "$(cat "$work/status")" = 1 ] || fail "own window: exit status $(cat "$work/status")"; }
else
  fail "own window: nothing to read before the window closes:$(echo; screen)"
fi

# Under wine, where a Unix terminal shares the console, nothing is waited for.
start "$work/own" WINEDEBUG=-all -- "$arcdig"
if wait_for finished; then
  [ "$(cat "$work/status")" = 1 ] || fail "wine: exit status $(cat "$work/status")"
  screen_shows "Press any key" && fail "wine: arcdig.exe waited for a key:$(echo; screen)"
else
  fail "wine: arcdig.exe did not end by itself:$(echo; screen)"
fi

# drop NAME SCREEN_TEXT PROGRAM PATH: PATH (below $work/drop, given as
# Explorer gives it, Z:\...) dropped on PROGRAM in a window of its own; the
# window shows SCREEN_TEXT and that the run finished, and waits for a key.
drop() {
  local name=$1 text=$2 program=$3 path=$4
  start "$work/drop" WINEDEBUG=-all -- "$own_window" "$program" "Z:${work//\//\\}\\drop\\$path"
  if wait_for screen_shows "Press any key to close this window."; then
    screen_shows "$text" || fail "$name: no '$text' on the screen:$(echo; screen)"
    screen_shows "$program has finished." || fail "$name: the screen shows:$(echo; screen)"
    finished && fail "$name: $program ended before a key was pressed"
    tmux -L "$socket" send-keys -t run Enter
    wait_for finished || fail "$name: $program did not end after a key"
  else
    fail "$name: nothing to read before the window closes:$(echo; screen)"
  fi
}
mkdir -p "$work/drop/maps"
echo "a map" >"$work/drop/maps/a.dat"
drop "folder on arcpack" "arcpack has finished." arcpack maps
[ -f "$work/drop/maps.slf" ] || fail "folder on arcpack: no maps.slf beside the folder"
drop "archive on arcpack" "no problems found" arcpack maps.slf
screen_shows "a.dat" || fail "archive on arcpack: no --info:$(echo; screen)"
cp "$pictures" "$work/drop/pictures.slf"
drop "archive on arcimg" "arcimg has finished." arcimg pictures.slf
[ -f "$work/drop/pictures/index.html" ] || fail "archive on arcimg: no pictures\\index.html beside the archive"

if ((failures > 0)); then
  echo "$failures wine console check(s) failed"
  exit 1
fi
echo "arcdig.exe, arcpack.exe and arcimg.exe answer the console under wine as on Windows"

#!/usr/bin/env bash
# scripts/arcdig on a fresh checkout says on standard error what it does
# before the minute its first build takes (configuring, building), and a
# later run says nothing; the tool's own output stays alone on standard
# output. The build is stood in for by a stub cmake, and the packages are
# reported installed, so nothing is built or installed here.
#   first_run_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/arcdig-first-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source_dir/scripts/arcdig" "$source_dir/scripts/lib.sh" "$work/tree/scripts/"

cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
printf 'install ok installed'
STUB
# cmake -S SRC -B BUILD ... writes the cache; cmake --build BUILD ... makes
# programs that print their name and arguments.
cat >"$work/bin/cmake" <<'STUB'
#!/bin/bash
if [ "$1" = --build ]; then
  for program in arcdig arcpack; do
    printf '#!/bin/sh\necho %s "$@"\n' "$program" >"$2/$program"
    chmod +x "$2/$program"
  done
else
  while [ $# -gt 0 ] && [ "$1" != -B ]; do shift; done
  mkdir -p "$2" && touch "$2/CMakeCache.txt"
fi
STUB
chmod +x "$work/bin/dpkg-query" "$work/bin/cmake"

failures=0
expect() {
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n  expected: %q\n  got:      %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

for run in first later; do
  out=$(PATH="$work/bin:$PATH" "$work/tree/scripts/arcdig" -l 'x y.slf' 2>"$work/err")
  expect "$run run: standard output" "arcdig -l x y.slf" "$out"
  if [ $run = first ]; then
    expect "first run: what it does" "arcdig: first run: configuring the build in build/
arcdig: building arcdig and arcpack (about a minute)..." "$(cat "$work/err")"
  else
    expect "later run: silent" "" "$(cat "$work/err")"
  fi
done

if ((failures > 0)); then
  echo "$failures first-run case(s) failed"
  exit 1
fi
echo "scripts/arcdig says what it does on its first run, and nothing later"

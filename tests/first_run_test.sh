#!/usr/bin/env bash
# scripts/arcdig on a fresh checkout says on standard error what it does
# before the minute its first build takes (configuring, building), and a
# later run says nothing; the tool's own output stays alone on standard
# output. The build is stood in for by a stub cmake, and the packages are
# reported installed, so nothing is built or installed here.
#   first_run_test.sh SOURCE_DIR
# With --build, the first run is made for real on a fresh copy of the
# checkout (its files as git knows them, without build folders): the README's
# first command, then build/arcdig, build/arcpack and build/arcimg are there
# and `cmake --install build` installs the programs, their manual pages and
# completions and the documents into a temporary prefix (a few minutes).
#   first_run_test.sh --build SOURCE_DIR
set -uo pipefail
real_build=false
if [ "$1" = --build ]; then
  real_build=true
  shift
fi
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/arcdig-first-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
expect() {
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n  expected: %q\n  got:      %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
finish() {
  if ((failures > 0)); then
    echo "$failures first-run case(s) failed"
    exit 1
  fi
  echo "$1"
}

if $real_build; then
  tree=$work/tree
  mkdir "$tree"
  if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
      xargs -0 cp --parents -t "$tree" 2>/dev/null)
  else
    (cd "$source_dir" && tar -c --exclude='./build*' --exclude=./dist .) | tar -x -C "$tree"
  fi
  # As the README prints it: from the top of the checkout.
  out=$(cd "$tree" && scripts/arcdig -l examples/tilesets.slf '*' 2>"$work/err" </dev/null)
  status=$?
  expect "first command: exit status" 0 "$status"
  [ -n "$out" ] || expect "first command: a listing" "(the members of tilesets.slf)" "$out$(cat "$work/err")"
  for program in arcdig arcpack arcimg; do
    [ -x "$tree/build/$program" ] || expect "first command: build/$program" "built" "missing"
  done
  prefix=$work/prefix
  if ! cmake --install "$tree/build" --prefix "$prefix" >"$work/install" 2>&1; then
    expect "cmake --install: exit status" 0 "1: $(cat "$work/install")"
  fi
  for file in bin/arcdig bin/arcpack bin/arcimg \
      share/man/man1/arcdig.1.gz share/man/man1/arcpack.1.gz share/man/man1/arcimg.1.gz \
      share/bash-completion/completions/arcdig share/bash-completion/completions/arcpack \
      share/bash-completion/completions/arcimg \
      share/doc/arcdig/readme.txt share/doc/arcdig/copyright share/doc/arcdig/examples/tilesets.slf; do
    [ -f "$prefix/$file" ] || expect "cmake --install: $file" "installed" "missing"
  done
  finish "scripts/arcdig's first run builds all three programs, and cmake --install works after it"
  exit 0
fi
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source_dir/scripts/arcdig" "$source_dir/scripts/lib.sh" "$work/tree/scripts/"

cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
printf 'install ok installed'
STUB
# cmake -S SRC -B BUILD ... writes the cache; cmake --build BUILD --target
# TARGET... makes the programs that the targets name (installables: all
# three), each printing its name and arguments.
cat >"$work/bin/cmake" <<'STUB'
#!/bin/bash
if [ "$1" = --build ]; then
  build=$2
  shift 2
  for target in "$@"; do
    case $target in
      installables) programs=(arcdig arcpack arcimg) ;;
      arcdig | arcpack | arcimg) programs=("$target") ;;
      *) continue ;;
    esac
    for program in "${programs[@]}"; do
      printf '#!/bin/sh\necho %s "$@"\n' "$program" >"$build/$program"
      chmod +x "$build/$program"
    done
  done
else
  while [ $# -gt 0 ] && [ "$1" != -B ]; do shift; done
  mkdir -p "$2" && touch "$2/CMakeCache.txt"
fi
STUB
chmod +x "$work/bin/dpkg-query" "$work/bin/cmake"

for run in first later; do
  out=$(PATH="$work/bin:$PATH" "$work/tree/scripts/arcdig" -l 'x y.slf' 2>"$work/err")
  expect "$run run: standard output" "arcdig -l x y.slf" "$out"
  if [ $run = first ]; then
    for program in arcdig arcpack arcimg; do
      [ -x "$work/tree/build/$program" ] || expect "first run: build/$program" "built" "missing"
    done
    expect "first run: what it does" "arcdig: first run: configuring the build in build/
arcdig: building arcdig, arcpack and arcimg (about a minute)..." "$(cat "$work/err")"
  else
    expect "later run: silent" "" "$(cat "$work/err")"
  fi
done

finish "scripts/arcdig says what it does on its first run, and nothing later"

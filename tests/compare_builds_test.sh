#!/usr/bin/env bash
# scripts/compare-builds' comparer: two builds that agree pass, and one
# that differs in a message, an exit status or a file written is named and
# fails. The "builds" are folders of small scripts standing in for the three
# programs, so the test needs no second build.
set -euo pipefail
tool=$1/tests/tools/compare_builds.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/examples" "$work/same" "$work/other"

# A program that prints its arguments and, given -d DIR, writes DIR/file.
make_program() {  # folder name message status
  cat >"$1/$2" <<SCRIPT
#!/usr/bin/env bash
echo "$3 \$*"
while [[ \$# -gt 0 ]]; do
  if [[ \$1 == -d ]]; then mkdir -p "\$2" && echo "$3" >"\$2/file"; fi
  shift
done
exit $4
SCRIPT
  chmod +x "$1/$2"
}
for program in arcdig arcpack arcimg; do make_program "$work/same" "$program" same 0; done
printf 'not an archive' >"$work/examples/one.slf"

python3 "$tool" "$work/same" "$work/same" "$work/examples" "$work/run" --mutants 3 >"$work/out" ||
  { cat "$work/out"; echo "FAIL: a build compared with itself differs"; exit 1; }
grep -q ': 0 differences$' "$work/out" || { cat "$work/out"; echo "FAIL: no summary"; exit 1; }

for case in "message arcdig other 0" "status arcpack same 1" ; do
  read -r what program message status <<<"$case"
  rm -rf "$work/other" && cp -r "$work/same" "$work/other"
  make_program "$work/other" "$program" "$message" "$status"
  if python3 "$tool" "$work/same" "$work/other" "$work/examples" "$work/run" --mutants 3 >"$work/out"; then
    cat "$work/out"; echo "FAIL: a different $what passed"; exit 1
  fi
  grep -q "$program .* differs" "$work/out" || { cat "$work/out"; echo "FAIL: the $what is not named"; exit 1; }
done
# A file written with other bytes (arcdig writes DIR/file; the message is
# the same on both sides because the output says only the arguments).
rm -rf "$work/other" && cp -r "$work/same" "$work/other"
sed -i 's/echo "same" >/echo "changed" >/' "$work/other/arcdig"
if python3 "$tool" "$work/same" "$work/other" "$work/examples" "$work/run" --mutants 3 >"$work/out"; then
  cat "$work/out"; echo "FAIL: a different file written passed"; exit 1
fi
grep -q "the output out differs" "$work/out" || { cat "$work/out"; echo "FAIL: the file is not named"; exit 1; }
echo "ok"

#!/usr/bin/env bash
# Checks the Windows zip that scripts/package made: one top folder
# arcdig-VERSION-win64 holding exactly each program's .exe, readme.txt,
# workbench.html and the example archives, readme.txt and the examples byte
# for byte as in the source, the page as scripts/workbench built it; each
# .exe a 64-bit Windows program that needs no DLL but the system's own, so
# it runs wherever it is unpacked; readme.txt sends the reader to the page
# by its name in the zip; and the page, unpacked, opens in headless
# Chromium and lists an example archive unpacked beside it.
#   check_zip.sh DIST_DIR VERSION "PROGRAM;PROGRAM..." SOURCE_DIR WORKBENCH_PAGE
set -uo pipefail
# shellcheck source=common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

zip=$dist/arcdig-$version-win64.zip
if [ ! -f "$zip" ]; then
  echo "FAIL: no $zip (run scripts/package)"
  exit 1
fi
echo "Checking $zip"
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || {
  echo "FAIL: $objdump is missing (scripts/package installs it)"
  exit 1
}

# The programs beside readme.txt, in the one folder the zip unpacks to.
top=arcdig-$version-win64
expected=$(
  for program in "${programs[@]}"; do echo "$top/$program.exe"; done
  echo "$top/readme.txt"
  echo "$top/workbench.html"
  for archive in "$source_dir"/examples/*.slf; do echo "$top/examples/$(basename "$archive")"; done
)
got=$(unzip -Z1 "$zip" | grep -v '/$')
[ "$(sort <<<"$got")" = "$(sort <<<"$expected")" ] ||
  fail "contents differ (< expected, > zipped):$(echo; diff <(sort <<<"$expected") <(sort <<<"$got"))"

for file in readme.txt "$source_dir"/examples/*.slf; do
  file=${file#"$source_dir"/}
  unzip -p "$zip" "$top/$file" | cmp -s - "$source_dir/$file" || fail "$file in the zip differs from the source"
done

# The page beside the programs, where a double-click opens it, and what
# readme.txt tells the reader to double-click: the name the zip holds.
shipped_page=$(unzip -Z1 "$zip" | grep -i '\.html$' || true)
[ "$shipped_page" = "$top/workbench.html" ] || fail "the zip's page is '$shipped_page', not $top/workbench.html"
unzip -p "$zip" "$top/workbench.html" | cmp -s - "$page" ||
  fail "workbench.html in the zip is not the page scripts/workbench built ($page)"
page_name=$(basename "$shipped_page")
tr -s '\r\n ' '   ' <"$source_dir/readme.txt" | grep -q "double-click $page_name" ||
  fail "readme.txt does not tell the reader to double-click $page_name"

work=$(mktemp -d "${TMPDIR:-/tmp}/arcdig-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Unpacked as a user unpacks it, the page opens from disk and lists an
# example archive from the folder beside it.
unzip -q "$zip" -d "$work/unpacked"
opened=$(WORKBENCH_PAGE="$work/unpacked/$top/workbench.html" \
  node "$source_dir/tests/package/page_opens.mjs" "$work/unpacked/$top/examples/tilesets.slf" \
  '49\grass.sti' '49\Rock.sti' '49\trees\palm.sti' '49\water.sti' 2>&1) ||
  fail "the unpacked workbench.html does not open in headless Chromium:$(echo; echo "$opened")"

# Windows itself provides these (arcimg codes PNG with Windows' own imaging
# component, windowscodecs, through COM in ole32); anything else would have
# to lie beside the .exe.
system_dlls='^(kernel32|msvcrt|ucrtbase|user32|advapi32|shell32|ws2_32|bcrypt|ntdll|ole32|oleaut32|windowscodecs|api-ms-win-.*)\.dll$'
for program in "${programs[@]}"; do
  exe=$work/$program.exe
  unzip -p "$zip" "$top/$program.exe" >"$exe"
  [ "$(head -c 2 "$exe")" = MZ ] || fail "$program.exe is not a Windows program"
  "$objdump" -f "$exe" | grep -q 'file format pei-x86-64' || fail "$program.exe is not a 64-bit Windows program"
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$dlls" ] || fail "$program.exe: no imports found"
  while IFS= read -r dll; do
    [ -z "$dll" ] || [[ ${dll,,} =~ $system_dlls ]] || fail "$program.exe needs $dll"
  done <<<"$dlls"
done

finish "the Windows zip" "The Windows zip holds ${programs[*]} as self-contained programs, readme.txt and the examples"

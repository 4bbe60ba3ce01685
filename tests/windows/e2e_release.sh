#!/bin/bash
# End to end: the Windows release package. Builds the "release" target, opens
# the zip and checks what a clerk gets: vardello.exe, vardello-tool.exe, an
# empty register table and the user guide with every screenshot it links, as
# Markdown and as an HTML page whose pictures, section links and tables work.
# Then runs the packaged programs as the guide says: the tool reads the empty
# table; the program starts on it, a record is added and saved, and the table
# and both indexes it leaves check sound.
#
# Usage: e2e_release.sh CMAKE_COMMAND BUILD_DIR ZIP_NAME WORK_DIR
set -u
cmake_command=$1
build=$2
zip_name=$3
work=$4
rm -rf "$work"
mkdir -p "$work"
folder=${zip_name%-win64.zip}
exe="$work/$folder/vardello.exe"
tool_exe="$work/$folder/vardello-tool.exe"
source "$(dirname "$0")/e2e_lib.sh"

step "build the package"
"$cmake_command" --build "$build" --target release >"$work/build.log" 2>&1 ||
  fail "the release target failed: $(tail -n 20 "$work/build.log")"
[ -f "$build/$zip_name" ] || fail "no $zip_name"
(cd "$work" && "$cmake_command" -E tar xf "$build/$zip_name") || fail "cannot open $zip_name"
pkg="$work/$folder"
for f in vardello.exe vardello-tool.exe zqvmailer.dbf user-guide.md user-guide.html; do
  [ -s "$pkg/$f" ] || fail "$f missing from the package"
done
[ "$(find "$work" -mindepth 1 -maxdepth 1 | wc -l)" -eq 2 ] || fail "the zip holds more than one folder"
grep -o '](screenshots/[^)]*)' "$pkg/user-guide.md" | sed 's/^](//; s/)$//' | sort -u >"$work/links"
[ -s "$work/links" ] || fail "the guide links no screenshot"
while read -r link; do
  [ -s "$pkg/$link" ] || fail "the guide links $link, which the package lacks"
done <"$work/links"

step "the guide as a web page"
page="$pkg/user-guide.html"
guide="$pkg/user-guide.md"
[ "$(head -n 1 "$page")" = "<!DOCTYPE html>" ] || fail "user-guide.html is not an HTML page"
grep -q '<meta charset="utf-8">' "$page" || fail "user-guide.html does not name its encoding"
title=$(sed -n 's/^# //p' "$guide" | head -n 1)
grep -qF "<title>$title</title>" "$page" || fail "the page's title is not the guide's: $title"
# The page shows the pictures the Markdown guide links, under the same names.
grep -o '<img [^>]*src="[^"]*"' "$page" | sed 's/.*src="//; s/"$//' | sort -u >"$work/images"
cmp -s "$work/links" "$work/images" ||
  fail "the page shows $(tr '\n' ' ' <"$work/images")but the guide links $(tr '\n' ' ' <"$work/links")"
# Every link to a section of the guide lands on a heading of the page.
grep -o 'href="#[^"]*"' "$page" | sed 's/^href="#//; s/"$//' | sort -u >"$work/anchors"
while read -r anchor; do
  grep -qF "id=\"$anchor\"" "$page" || fail "the page links #$anchor, which no heading carries"
done <"$work/anchors"
[ "$(grep -o '](#' "$guide" | wc -l)" -eq "$(grep -o 'href="#' "$page" | wc -l)" ] ||
  fail "the page lacks section links of the guide"
# Headings (outside code blocks) and tables became HTML, and no link or table
# row was left as Markdown text.
guide_headings=$(awk '/^```/ { code = !code } !code && /^#+ / { n++ } END { print n + 0 }' "$guide")
page_headings=$(grep -o '<h[1-6][ >]' "$page" | wc -l)
[ "$page_headings" -eq "$guide_headings" ] ||
  fail "the page has $page_headings headings, the guide $guide_headings"
guide_tables=$(grep -cE '^\|( *:?-+:? *\|)+ *$' "$guide")
page_tables=$(grep -o '<table>' "$page" | wc -l)
[ "$page_tables" -eq "$guide_tables" ] || fail "the page has $page_tables tables, the guide $guide_tables"
if grep -nE '\]\(|^\|.*\|$' "$page" >"$work/leftovers"; then
  fail "Markdown left in the page: $(head -n 3 "$work/leftovers")"
fi

step "the packaged tool reads the empty register"
[ "$(tool "$pkg" export zqvmailer | tr -d '\r')" = "SENDDATE,REFERENCE,TYPE,SENDWAYS,ITEMS,FROM,DESCRIPT,ASSIGNTO" ] ||
  fail "the packaged register is not an empty register table"

step "the packaged program on the empty register"
start_program "$pkg"
menu_item 1
await_window "Adding Record" >/dev/null || fail "no entry form"
tab_to $TAB_REFERENCE
xdotool type --delay 20 "First letter"
tab_to $((TAB_ACCEPT - TAB_REFERENCE))
xdotool key space
answer_box "Are you sure?" y
form_gone "Adding Record" || fail "the form stays"
quit_program
check_register "$pkg"
today_row "$(export_rows "$pkg")" "First letter,In Bound,Courier,Letter,,," ||
  fail "the first record: $(export_rows "$pkg")"

echo "PASS"

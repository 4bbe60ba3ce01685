#!/bin/bash
# End to end under Wine: bad input at the user's hands in the real
# vardello.exe's entry form, driven with real keys (xdotool).
#
# Added through "Add record": the earliest date the date picker takes under
# Wine (1752-09-14: Wine's picker refuses earlier years, Windows' own goes back
# to 1601-01-01, which the storage-level tests cover) and its latest
# (9999-12-31); texts longer than their boxes (each box takes only as many
# characters as its field holds); characters that mean something elsewhere
# (quotes, commas, <, &, a leading blank, backslash and the other punctuation
# marks). Amended: the record with the latest date gets a shorter text. Each
# step is checked with vardello-tool.exe: the table and both indexes sound,
# every record exactly as typed (cut to its field), the orders by date, the
# other records unchanged.
#
# Usage: reliability_e2e_input.sh vardello.exe vardello-tool.exe WORK_DIR
set -u
exe=$1
tool_exe=$2
work=$3
source "$(dirname "$0")/../windows/e2e_lib.sh"
rm -rf "$work"
mkdir -p "$work"
reg="$work/register"

ROWS=$'SENDDATE,REFERENCE,TYPE,SENDWAYS,ITEMS,FROM,DESCRIPT,ASSIGNTO\n'
ROWS+=$'2024-01-05,R-1,In Bound,Courier,Letter,City Bank,Statement,Ann\n'
ROWS+=$'2024-01-06,R-2,Out Bound,Fax,Parcel,Head office,Contract,Bob\n'
make_register "$reg" "$ROWS"
before=$(export_rows "$reg")

# Opens "Add record" and waits for the form.
open_add_form() {
  menu_item 1
  await_window "Adding Record"
}

# Types text $1 into the focused box one key at a time.
type_text() { xdotool type --delay 15 -- "$1"; }

# 45 characters into the 30 of REFERENCE, 25 into the 20 of FROM and
# ASSIGNTO, 75 into the 60 of DESCRIPT.
long_ref="REF-0123456789-abcdefghij-KLMNOPQRST-uvwxyz-9"
long_from="\"Quoted\", & <angle> 12345"
long_to=" leading blank, then 25ch"
long_desc="Description of seventy-five characters: 0123456789 abcdefghij ABCDEFGHIJ +-*/"
punctuation="\\/;:'[]{}|~^%\$#@!?=\`(_)-."

step "add: the earliest date, overlong texts, quotes, commas, < and &"
start_program "$reg"
form=$(open_add_form) || fail "no \"Adding Record\" form"
type_date "$form" 65 66 1752-09-14
tab_to $TAB_REFERENCE
type_text "$long_ref"
tab_to $((TAB_FROM - TAB_REFERENCE))
type_text "$long_from"
tab_to $((TAB_ASSIGNTO - TAB_FROM))
type_text "$long_to"
tab_to $((TAB_DESCRIPT - TAB_ASSIGNTO))
type_text "$long_desc"
tab_to $((TAB_ACCEPT - TAB_DESCRIPT))
xdotool key space
answer_box "Are you sure?" y
form_gone "Adding Record" || fail "the form stays after Accept"

step "add: the latest date, every other punctuation mark"
form=$(open_add_form) || fail "no second \"Adding Record\" form"
type_date "$form" 65 66 9999-12-31
tab_to $TAB_REFERENCE
type_text "$punctuation"
tab_to $((TAB_ACCEPT - TAB_REFERENCE))
xdotool key space
answer_box "Are you sure?" y
form_gone "Adding Record" || fail "the second form stays after Accept"
quit_program

check_register "$reg"
rows=$(export_rows "$reg")
[ "$(printf '%s\n' "$rows" | head -n 2)" = "$before" ] || fail "the other records changed: $rows"
expect_record "$reg" 3 \
  "1752-09-14,${long_ref:0:30},In Bound,Courier,Letter,\"\"\"Quoted\"\", & <angle>\",${long_desc:0:60},\"${long_to:0:20}\""
expect_record "$reg" 4 "9999-12-31,$punctuation,In Bound,Courier,Letter,,,"

# Newest first: 9999-12-31, the two of 2024, 1752-09-14; oldest first the
# reverse.
refs() { export_rows "$reg" "$1" | cut -d, -f1 | tr '\n' ' '; }
[ "$(refs 1)" = "9999-12-31 2024-01-06 2024-01-05 1752-09-14 " ] || fail "order 1: $(refs 1)"
[ "$(refs 2)" = "1752-09-14 2024-01-05 2024-01-06 9999-12-31 " ] || fail "order 2: $(refs 2)"

step "amend: shorter texts over longer ones are padded, nothing else moves"
start_program "$reg"
# Newest first: the record of 9999-12-31 is the first row.
double_click_row 1
form=$(await_window "Amending Record") || fail "a double click opened no form"
tab_to $TAB_REFERENCE
type_text "X"
tab_to $((TAB_ACCEPT - TAB_REFERENCE))
xdotool key space
answer_box "Are you sure?" y
form_gone "Amending Record" || fail "the amend form stays"
quit_program
check_register "$reg"
expect_record "$reg" 4 "9999-12-31,X,In Bound,Courier,Letter,,,"
[ "$(export_rows "$reg" | head -n 3)" = "$(printf '%s\n' "$rows" | head -n 3)" ] ||
  fail "amending record 4 changed others: $(export_rows "$reg")"
echo "PASS"

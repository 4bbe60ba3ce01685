#!/bin/bash
# End to end: the date search of the real vardello.exe, driven with real input.
#
# - "Exit" right after the start closes the window and leaves the view usable
#   in order 1 (Enter then amends its first row, the newest record);
# - the close box and Alt+F4 do nothing;
# - a date held by no record: the "No such record" box, the window stays, and
#   a second search with a date held by two records finds the first of them
#   in ascending order, selected in the view in order 1 (Enter amends it; Up
#   then reaches the next newer record, which only order 1 puts there);
# - "Exit" after a failed search returns the view to order 1 on the record
#   remembered before.
# The selections are read back through what the amend form then saves.
#
# Usage: e2e_date_search.sh vardello.exe vardello-tool.exe WORK_DIR [SCREENSHOT_DIR]
set -u
source "$(dirname "$0")/e2e_lib.sh"
take_arguments "$@"
reg="$work/register"

SEARCH="Select a date to search"
ROWS=$'SENDDATE,REFERENCE,TYPE,SENDWAYS,ITEMS,FROM,DESCRIPT,ASSIGNTO\n'
ROWS+=$'2005-03-15,S-1,In Bound,Courier,Letter,First,,\n'
ROWS+=$'2090-06-01,S-2,Out Bound,Fax,Parcel,Newest,,\n'
ROWS+=$'2005-03-15,S-3,In Bound,Postal,Card,Same day,,\n'
ROWS+=$'2012-07-20,S-4,Out Bound,Dispatch,Bills,Newer,,\n'
make_register "$reg" "$ROWS"

# Amends the row the view has selected: Enter, then types $2 into the field
# at Tab position $1 of the form, then Accept and Yes.
amend_selected() {
  xdotool key Return
  await_window "Amending Record" >/dev/null || fail "Enter on the view opened no form"
  tab_to "$1"
  xdotool type --delay 20 "$2"
  tab_to $((TAB_ACCEPT - $1))
  xdotool key space
  answer_box "Are you sure?" y
  form_gone "Amending Record" || fail "the amend form stays"
}

open_search() {
  menu_item 2
  search=$(await_window "$SEARCH") || fail "no search window"
}

# Types date $2 into the search window $1 and presses "Search".
search_for() {
  type_date "$1" 20 66 "$2"
  xdotool key Tab space
}

step "Exit right after the start"
start_program "$reg"
open_search
shoot "$search" search_window.png
click_close_box "$search"
expect_stays "$SEARCH"
xdotool key alt+F4
expect_stays "$SEARCH"
xdotool key Tab Tab space
form_gone "$SEARCH" || fail "Exit left the search window open"
amend_selected $TAB_DESCRIPT "Exit first"

step "not found, then found"
open_search
search_for "$search" 2001-01-01
answer_box "No such record" Return
expect_stays "$SEARCH"
search_for "$search" 2005-03-15
answer_box "Record found!" Return
form_gone "$SEARCH" || fail "a successful search left the window open"
amend_selected $TAB_FROM "Found"
xdotool key Up
amend_selected $TAB_ASSIGNTO "Above"

step "Exit after a failed search"
open_search
search_for "$search" 2002-02-02
answer_box "No such record" Return
expect_stays "$SEARCH"
# The focus is back on "Search"; the next button is "Exit".
xdotool key Tab space
form_gone "$SEARCH" || fail "Exit left the search window open"
amend_selected $TAB_DESCRIPT "Back"
quit_program

check_register "$reg"
expect_record "$reg" 1 "2005-03-15,S-1,In Bound,Courier,Letter,Found,,"
expect_record "$reg" 2 "2090-06-01,S-2,Out Bound,Fax,Parcel,Newest,Exit first,"
expect_record "$reg" 3 "2005-03-15,S-3,In Bound,Postal,Card,Same day,,"
expect_record "$reg" 4 "2012-07-20,S-4,Out Bound,Dispatch,Bills,Newer,Back,Above"

echo "PASS"

#!/bin/bash
# End to end: the entry form of the real vardello.exe, driven with real input.
#
# On an empty register, Enter and a double click on the view open no form
# (there is no record to amend); the first record added is then selected.
# Adding: the form opens with today's date and the first item of each list;
# its close box and Alt+F4 do nothing; "No" to either question leaves it open
# and unchanged; Cancel then Yes writes nothing; Accept then Yes appends the
# record and the register view selects it wherever its date puts it (Enter on
# the view then amends exactly that record).
# Amending, by double click and by Enter: the form shows the record trimmed
# with the right list items (saving unchanged keeps them); an ITEMS text that
# starts with no list item opens as "Letter"; a reference typed with blanks
# around it keeps the leading ones, and the next amend trims them; an empty
# SENDDATE opens as today; a new date moves the record in both indexes.
# After each run the table and both indexes are checked with vardello-tool.
#
# Usage: e2e_entry_form.sh vardello.exe vardello-tool.exe WORK_DIR [SCREENSHOT_DIR]
set -u
source "$(dirname "$0")/e2e_lib.sh"
take_arguments "$@"
reg="$work/register"

# Dates far from today on both sides, so today's records fall in between.
ROWS=$'SENDDATE,REFERENCE,TYPE,SENDWAYS,ITEMS,FROM,DESCRIPT,ASSIGNTO\n'
ROWS+=$'2005-03-15,R-100,In Bound,Courier,Letter,City Bank,Statement,Ann\n'
ROWS+=$'2090-06-01,  R-2  ,Out Bound,Fax,Registered Mail,Head office,Contract,Bob\n'
ROWS+=$'2089-05-05,R-3,In Bound,Postal,Envelope pack,Supplier,Samples,Cy\n'
ROWS+=$'2005-03-15,R-104,Out Bound,Dispatch,Parcel,Courier firm,Parts,Dee\n'
ROWS+=$',R-5,In Bound,Others,Others,Archive,Old item,Eve\n'
make_register "$reg" "$ROWS"

# From the focused "Accept" button back to the field at Tab position $1.
back_to() { for _ in $(seq $((TAB_ACCEPT - $1))); do xdotool key shift+Tab; done; }

# Presses the form's "Accept" (from the date picker, which has the focus when
# the form opens) and answers the question with $1.
accept_from_start() {
  tab_to $TAB_ACCEPT
  xdotool key space
  answer_box "Are you sure?" "$1"
}

# ---- an empty register: no row is selected, so there is nothing to amend
step "empty register: Enter and double click amend nothing; the first record"
empty="$work/empty"
make_register "$empty" $'SENDDATE,REFERENCE,TYPE,SENDWAYS,ITEMS,FROM,DESCRIPT,ASSIGNTO\n'
start_program "$empty"
double_click_row 1
xdotool key Return
input_handled "$BANNER"
window_exists "Amending Record" && fail "an amend form opened on an empty register"
menu_item 1
await_window "Adding Record" >/dev/null || fail "no \"Adding Record\" form on an empty register"
tab_to $TAB_REFERENCE
xdotool type --delay 20 "E-1"
tab_to $((TAB_ACCEPT - TAB_REFERENCE))
xdotool key space
answer_box "Are you sure?" y
form_gone "Adding Record" || fail "the form stays"
xdotool key Return
await_window "Amending Record" >/dev/null || fail "the first record is not selected"
tab_to $TAB_FROM
xdotool type --delay 20 "Amended"
tab_to $((TAB_ACCEPT - TAB_FROM))
xdotool key space
answer_box "Are you sure?" y
form_gone "Amending Record" || fail "the amend form stays"
quit_program
check_register "$empty"
today_row "$(export_rows "$empty")" "E-1,In Bound,Courier,Letter,Amended,," ||
  fail "empty register: $(export_rows "$empty")"

# ---- adding
step "add: defaults, vetoed closes, No, typing, Accept"
start_program "$reg"
menu_item 1
form=$(await_window "Adding Record") || fail "no \"Adding Record\" form"
shoot "$form" entry_form_add.png
click_close_box "$form"
expect_stays "Adding Record"
xdotool key alt+F4
expect_stays "Adding Record"

step "add: the question takes the focus; the form and the main window take no input meanwhile"
tab_to $TAB_ACCEPT
xdotool key space
await_window "Are you sure?" >/dev/null || fail "the question does not take the focus"
state=$(probe focus "Are you sure?")
grep -qxF "$(printf 'enabled 0\tAdding Record')" <<<"$state" || fail "the form is enabled: $state"
grep -qxF "$(printf 'enabled 0\t%s' "$BANNER")" <<<"$state" || fail "the main window is enabled: $state"
# A click on the form's Accept and on its reference box, and typing: none of
# it reaches the form. Had it, a second question would be open or the
# reference box would have the focus, and "n" would not close the question.
click_at "$form" $((320 + 50)) $((206 + 14))
click_at "$form" $((280 + 60)) $((66 + 12))
xdotool type --delay 20 "zz"
xdotool key n
window_gone "Are you sure\\?" 20 || fail "a second question came up, or the first lost the focus"
await_focus "Adding Record" || fail "the focus does not return to the form after the answer"
expect_stays "Adding Record"
back_to $TAB_REFERENCE
xdotool type --delay 20 "  A12  "
tab_to $((TAB_FROM - TAB_REFERENCE))
xdotool type --delay 20 "Post room"
tab_to $((TAB_ASSIGNTO - TAB_FROM))
xdotool type --delay 20 "Clerk"
tab_to 1
xdotool type --delay 20 "Added today"
tab_to 1
xdotool key space
answer_box "Are you sure?" y
form_gone "Adding Record" || fail "Accept + Yes left the form open"

step "add: a click on the text of each combo box opens its list"
menu_item 1
await_window "Adding Record" >/dev/null || fail "no form for the combo boxes"
# "Type", "Mode of delivery" and "Items" in the order of definition; each is
# clicked 8 pixels from its left edge, where the label before it reaches.
for n in 1 2 3; do
  box=$(probe combo "Adding Record" "$n") || fail "no combo box $n"
  read -r left top right bottom <<<"$box"
  xdotool mousemove $((left + 8)) $(((top + bottom) / 2)) click 1
  out=$(probe await-dropped "Adding Record" "$n" open 20) || fail "$out (clicked on its text)"
  xdotool key Escape
  out=$(probe await-dropped "Adding Record" "$n" closed 20) || fail "$out"
done
tab_to $((TAB_CANCEL - TAB_ITEMS))
xdotool key space
answer_box "Are you sure?" y
form_gone "Adding Record" || fail "Cancel + Yes left the form open"

step "add: Cancel, No, Cancel, Yes"
menu_item 1
form=$(await_window "Adding Record") || fail "no form for Cancel"
tab_to $TAB_REFERENCE
xdotool type --delay 20 "Not saved"
tab_to $((TAB_CANCEL - TAB_REFERENCE))
xdotool key space
answer_box "Are you sure?" n
expect_stays "Adding Record"
xdotool key space
answer_box "Are you sure?" y
form_gone "Adding Record" || fail "Cancel + Yes left the form open"

step "add: a past date and other list items; the view selects the new record"
menu_item 1
form=$(await_window "Adding Record") || fail "no form for the dated record"
type_date "$form" 65 66 2010-02-01
tab_to 1
xdotool type --delay 20 "B-7"
xdotool key Tab Down Tab Down Down Down Tab Tab Down Down Down
tab_to $((TAB_ACCEPT - TAB_ITEMS))
xdotool key space
answer_box "Are you sure?" y
form_gone "Adding Record" || fail "the dated record's form stays"
# Enter on the view amends the selected row: the record just added.
xdotool key Return
form=$(await_window "Amending Record") || fail "Enter on the view opened no form"
tab_to $TAB_FROM
xdotool type --delay 20 "Selected"
tab_to $((TAB_ACCEPT - TAB_FROM))
xdotool key space
answer_box "Are you sure?" y
form_gone "Amending Record" || fail "the amend form stays"
quit_program

check_register "$reg"
[ "$(export_rows "$reg" | wc -l)" -eq 7 ] || fail "not 7 records: $(export_rows "$reg")"
expect_record "$reg" 6 "$TODAY,  A12,In Bound,Courier,Letter,Post room,Added today,Clerk"
expect_record "$reg" 7 "2010-02-01,B-7,Out Bound,Fax,Bills,Selected,,"
expect_record "$reg" 2 "2090-06-01,  R-2,Out Bound,Fax,Registered Mail,Head office,Contract,Bob"

# ---- amending
step "amend: double click on the first row"
start_program "$reg"
double_click_row 1
form=$(await_window "Amending Record") || fail "a double click opened no form"
shoot "$form" entry_form_amend.png
click_close_box "$form"
expect_stays "Amending Record"
xdotool key alt+F4
expect_stays "Amending Record"
accept_from_start y
form_gone "Amending Record" || fail "the amend form stays"

step "amend: Enter on the second row, a new date"
xdotool key Down Return
form=$(await_window "Amending Record") || fail "Enter opened no form"
type_date "$form" 65 66 2009-06-15
tab_to $TAB_ACCEPT
xdotool key space
answer_box "Are you sure?" y
form_gone "Amending Record" || fail "the amend form stays"

step "amend: the reference typed with blanks"
xdotool key Home Down Return
await_window "Amending Record" >/dev/null || fail "Enter opened no form"
accept_from_start y
form_gone "Amending Record" || fail "the amend form stays"

step "amend: the record without a date"
xdotool key End Return
await_window "Amending Record" >/dev/null || fail "Enter opened no form"
accept_from_start y
form_gone "Amending Record" || fail "the amend form stays"
quit_program

check_register "$reg"
[ "$(export_rows "$reg" | wc -l)" -eq 7 ] || fail "amending changed the record count"
expect_record "$reg" 2 "2090-06-01,R-2,Out Bound,Fax,Registered Mail,Head office,Contract,Bob"
expect_record "$reg" 3 "2009-06-15,R-3,In Bound,Postal,Letter,Supplier,Samples,Cy"
expect_record "$reg" 6 "$TODAY,A12,In Bound,Courier,Letter,Post room,Added today,Clerk"
expect_record "$reg" 5 "$TODAY,R-5,In Bound,Others,Others,Archive,Old item,Eve"
expect_record "$reg" 1 "2005-03-15,R-100,In Bound,Courier,Letter,City Bank,Statement,Ann"
expect_record "$reg" 4 "2005-03-15,R-104,Out Bound,Dispatch,Parcel,Courier firm,Parts,Dee"
# Both orders follow the new dates.
refs() { export_rows "$reg" "$1" | cut -d, -f2 | tr '\n' ' '; }
[ "$(refs 1)" = "R-2 A12 R-5 B-7 R-3 R-100 R-104 " ] || [ "$(refs 1)" = "R-2 R-5 A12 B-7 R-3 R-100 R-104 " ] ||
  fail "order 1: $(refs 1)"
case "$(refs 2)" in
  "R-100 R-104 R-3 B-7 "*" R-2 ") ;;
  *) fail "order 2: $(refs 2)" ;;
esac

echo "PASS"

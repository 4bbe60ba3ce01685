#!/bin/bash
# End to end: the fatal errors of the real vardello.exe. Each run must end with
# its "Program Error" box, the log entry (the message and the call lines of the
# active procedures) and exit code 0 once the box is closed:
# - no register table: the open error, and no index file written;
# - a damaged table: the corruption error, the table left as it was;
# - a second copy while the first runs: the sharing violation passes quietly
#   and the order stage fails with "Workarea not in use"; the first copy goes
#   on undisturbed (a record added afterwards is saved and indexed);
# - a storage error inside an action (a table whose ITEMS field is numeric, so
#   "Accept" cannot write the item text): the log names REPLACER and the
#   actions and procedures that led to it;
# - the main window's message loop told to quit, as when Wine's desktop goes
#   away: the program must not end quietly with exit code 0 but log and show
#   it, with its tables closed.
#
# Usage: e2e_fatal.sh vardello.exe vardello-tool.exe WORK_DIR [SCREENSHOT_DIR]
set -u
source "$(dirname "$0")/e2e_lib.sh"
take_arguments "$@"

ROWS=$'SENDDATE,REFERENCE,TYPE,SENDWAYS,ITEMS,FROM,DESCRIPT,ASSIGNTO\n'
ROWS+=$'2024-01-05,R-1,In Bound,Courier,Letter,City Bank,Statement,Ann\n'
ROWS+=$'2024-03-10,R-2,Out Bound,Fax,Parcel,Head office,Contract,Bob\n'

# Waits for the "Program Error" box of the program started in folder $1,
# photographs it as $2 (when given), checks that the log entry is written
# before the box is answered, answers it and expects exit code 0.
expect_program_error() {
  local box
  local box at
  box=$(await_window "Program Error" 30) || fail "$1: no \"Program Error\" box with the focus"
  kill -0 "$pid" 2>/dev/null || fail "$1: the program ended before the box was answered"
  [ -f "$1/ErrorLog.Htm" ] || fail "$1: no ErrorLog.Htm while the box is shown"
  [ -n "${2:-}" ] && shoot "$box" "$2"
  # A click on its button: the box may belong to a second copy while the X
  # server's focus, and so the keys, stay with the first.
  at=$(probe button "Program Error" OK) || fail "$1: the box has no OK button"
  xdotool mousemove ${at% *} ${at#* } click 1
  window_gone "Program Error" 20 || fail "$1: the box stays after OK"
  expect_exit_0
}

# The last log entry of folder $1 (from its date line to its separator).
last_entry() {
  tr -d '\r' <"$1/ErrorLog.Htm" | awk '/^<p class="updated">Date:/ { entry = "" } { entry = entry $0 "\n" } END { printf "%s", entry }'
}

# The log entry of folder $1 has message $2 and call lines for each of the
# procedures named in the remaining arguments, innermost first, each once.
expect_entry() {
  local dir=$1 message=$2 entry names
  shift 2
  entry=$(last_entry "$dir")
  printf '%s\n' "$entry" | sed -n 2p | grep -qxF "$message</p><BR>" ||
    fail "$dir: log message is not [$message]: $entry"
  printf '%s\n' "$entry" | head -n 1 |
    grep -Eq '^<p class="updated">Date:[0-9]{2}/[0-9]{2}/[0-9]{4}  Time: [0-9]{2}:[0-9]{2}:[0-9]{2}<BR>$' ||
    fail "$dir: date line: $entry"
  printf '%s\n' "$entry" | tail -n 1 | grep -qx '<HR>' || fail "$dir: entry without separator"
  names=$(printf '%s\n' "$entry" | sed -n 's/^Called from \([A-Za-z0-9_]*\)([0-9][0-9]*)$/\1/p' |
    tr '\n' ' ')
  local expected="$* "
  case "$names" in
    "$expected"*) ;;
    *) fail "$dir: call lines [$names] do not start with [$expected]" ;;
  esac
  [ "$(grep -c '<H1 Align=Center>' "$dir/ErrorLog.Htm")" -eq 1 ] || fail "$dir: header not once"
}

# ---- no register table
step "no table"
mkdir -p "$work/missing"
launch "$work/missing"
expect_program_error "$work/missing" error_box.png
expect_entry "$work/missing" "Error DBFNTX/1001  Open error: zqvmailer.dbf (DOS Error 2)" MAIN
ls "$work/missing"/*.ntx >/dev/null 2>&1 && fail "an index file was written without a table"
[ -e "$work/missing/zqvmailer.dbf" ] && fail "the program created the table"

# ---- a damaged table: a header version byte no table has
step "damaged table"
make_register "$work/damaged" "$ROWS"
printf '\x42' | dd of="$work/damaged/zqvmailer.dbf" bs=1 count=1 conv=notrunc 2>/dev/null
before=$(md5sum <"$work/damaged/zqvmailer.dbf")
launch "$work/damaged"
expect_program_error "$work/damaged"
expect_entry "$work/damaged" "Error DBFNTX/1012  Corruption detected: zqvmailer.dbf" MAIN
[ "$(md5sum <"$work/damaged/zqvmailer.dbf")" = "$before" ] || fail "the damaged table was changed"
ls "$work/damaged"/*.ntx >/dev/null 2>&1 && fail "an index file was written for a damaged table"

# ---- a second copy while the first runs
step "second copy"
make_register "$work/shared" "$ROWS"
start_program "$work/shared"
first=$pid
first_window=$main_window
launch "$work/shared"
expect_program_error "$work/shared"
expect_entry "$work/shared" "Error DBCMD/2001  Workarea not in use: ORDCREATE" MAIN
pid=$first
main_window=$first_window
kill -0 "$pid" 2>/dev/null || fail "the first copy ended"
# The box of the second copy had the desktop's focus; the clerk clicks the
# first copy's window to go on with it.
click_caption "$main_window"
# The first copy still works: add a record and save it.
menu_item 1
await_window "Adding Record" >/dev/null || fail "first copy: no entry form"
tab_to $TAB_FROM
xdotool type --delay 20 "After second copy"
tab_to $((TAB_ACCEPT - TAB_FROM))
xdotool key space
answer_box "Are you sure?" y
form_gone "Adding Record" || fail "first copy: the form stays"
quit_program
check_register "$work/shared"
expect_record "$work/shared" 3 "$TODAY,,In Bound,Courier,Letter,After second copy,,"
today_row "$(export_rows "$work/shared" 1 | head -n 1)" ",In Bound,Courier,Letter,After second copy,," ||
  fail "first copy: the new record is not first in order 1"

# ---- the message loop ends without the main window being closed
step "message loop ended"
make_register "$work/quit" "$ROWS"
start_program "$work/quit"
probe post-quit "$BANNER" || fail "quit: no window to post the quit to"
expect_program_error "$work/quit"
entry=$(last_entry "$work/quit")
printf '%s\n' "$entry" | grep -qxF "Main Window: the message loop ended without the main window being released. Program terminated<BR>" ||
  fail "quit: log entry: $entry"
printf '%s\n' "$entry" | grep -q '^Called from MAIN([0-9]*)$' || fail "quit: no MAIN line: $entry"
check_register "$work/quit"

# ---- a storage error inside an action
step "error inside Accept"
mkdir -p "$work/numeric"
python3 - "$work/numeric/zqvmailer.dbf" <<'EOF'
# A register table whose ITEMS field is numeric, written byte by byte.
import struct, sys
fields = [("SENDDATE", "D", 8), ("REFERENCE", "C", 30), ("TYPE", "C", 9), ("SENDWAYS", "C", 8),
          ("ITEMS", "N", 15), ("FROM", "C", 20), ("DESCRIPT", "C", 60), ("ASSIGNTO", "C", 20)]
record_length = 1 + sum(f[2] for f in fields)
header_length = 32 + 32 * len(fields) + 1
out = bytearray(struct.pack("<BBBBIHH20x", 3, 124, 12, 15, 1, header_length, record_length))
for name, kind, length in fields:
    out += struct.pack("<11sc4xBB14x", name.encode(), kind.encode(), length, 0)
out += b"\r"
values = {"SENDDATE": "20240105", "REFERENCE": "R-1", "TYPE": "In Bound", "SENDWAYS": "Courier",
          "ITEMS": "7", "FROM": "City Bank", "DESCRIPT": "Statement", "ASSIGNTO": "Ann"}
out += b" "
for name, kind, length in fields:
    text = values[name]
    out += (text.rjust(length) if kind == "N" else text.ljust(length)).encode()
out += b"\x1a"
open(sys.argv[1], "wb").write(out)
EOF
start_program "$work/numeric"
menu_item 1
await_window "Adding Record" >/dev/null || fail "numeric: no entry form"
tab_to $TAB_ACCEPT
xdotool key space
answer_box "Are you sure?" y
expect_program_error "$work/numeric"
expect_entry "$work/numeric" "Error DBFNTX/1020  Data type error: ITEMS" REPLACER ACCEPT
last_entry "$work/numeric" | grep -q '^Called from ADDRECORD([0-9]*)$' || fail "numeric: no ADDRECORD line"
last_entry "$work/numeric" | grep -q '^Called from MAIN([0-9]*)$' || fail "numeric: no MAIN line"
# Every table was closed before the end: the appended record is on disk and
# the indexes agree with the table.
check_register "$work/numeric"

echo "PASS"

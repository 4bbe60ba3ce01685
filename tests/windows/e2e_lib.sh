# shellcheck shell=bash
# Shared steps of the end-to-end tests (sourced by tests/windows/e2e_*.sh).
#
# The tests drive the real vardello.exe under Wine in the session's virtual
# display with real input (xdotool): keys go to the window that holds the
# program's keyboard focus, clicks to screen positions. Every wait has a
# deadline and fails the test with what it waited for; nothing is tried twice.
# After each run the table and both index files are checked with
# vardello-tool.exe (check, export).
#
# Where the keys go is read from the program itself (app_probe.exe): the X
# server's input focus, which xdotool reports, can stay on a window after Wine
# has moved its own focus to a message box, and Wine hands the keys to the
# window that has its focus.
#
# The caller sets exe, tool_exe and work (a scratch folder of its own), most
# often with take_arguments.
# Needs the test session (VARDELLO_WINE_SESSION) for its X display and
# VARDELLO_APP_PROBE, the path of app_probe.exe.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wine_run="$here/../../scripts/wine-run"
source "$here/seen.sh"
: "${VARDELLO_WINE_SESSION:?the wine session fixture must run first}"
probe_exe=${VARDELLO_APP_PROBE:?the path of app_probe.exe}
export DISPLAY=":$(cat "$VARDELLO_WINE_SESSION/display")"

BANNER="Vardello Free Edition v1.5 - Record Incoming and Outgoing Letters, Faxes, Parcels, Couriers, etc"
# The date when the test began. The program takes its date when it needs one,
# so in a run that crosses midnight its "today" is this date or the next:
# is_today accepts either, and expect_record and today_row accept either in
# place of a leading $TODAY.
TODAY=$(date +%F)
pid=""          # the program started by start_program or launch
started=()      # every program started, ended by fail()
main_window=""  # its main window
shots=""        # folder for screenshots, set by the caller when wanted

fail() {
  echo "FAIL: $*"
  # What was there instead, for the log: the windows on the screen, whether
  # the program still runs, its error log, and where the X server and the
  # program have their focus.
  report_seen "the program" "$pid" "$(cat "$work/.program_dir" 2>/dev/null)"
  echo "  X focus: $(xdotool getwindowfocus getwindowname 2>/dev/null)"
  [ -n "$main_window" ] && probe focus "$BANNER" 2>/dev/null | sed 's/^/  /'
  if [ -n "$shots" ]; then import -window root "$shots/failure-$(basename "$0" .sh).png" 2>/dev/null; fi
  local p
  for p in "${started[@]}"; do kill "$p" 2>/dev/null; done
  exit 1
}

step() { echo "-- $*"; }

# The arguments every end-to-end script takes:
#   vardello.exe vardello-tool.exe WORK_DIR [SCREENSHOT_DIR]
# The work folder starts empty; the screenshot folder is made when given.
take_arguments() {
  exe=$1
  tool_exe=$2
  work=$3
  shots=${4:-}
  rm -rf "$work"
  mkdir -p "$work"
  if [ -n "$shots" ]; then mkdir -p "$shots"; fi
}

# True when date $1 (YYYY-MM-DD) can be the program's today: the date when the
# test began or the date now.
is_today() { [ "$1" = "$TODAY" ] || [ "$1" = "$(date +%F)" ]; }

# True when CSV line $1 is a record of today's (is_today) whose other fields
# are $2.
today_row() { [ "${1#*,}" = "$2" ] && is_today "${1%%,*}"; }

# app_probe.exe with the arguments (see its header for the commands); its
# output without the console's carriage returns.
probe() {
  local out status
  out=$("$wine_run" "$probe_exe" "$@")
  status=$?
  [ -n "$out" ] && printf '%s\n' "${out//$'\r'/}"
  return "$status"
}

# vardello-tool.exe in folder $1 with the remaining arguments.
tool() {
  local dir=$1
  shift
  (cd "$dir" && "$wine_run" "$tool_exe" "$@")
}

# A program that has just ended holds its table until Wine has closed the
# handles of the gone process: waits up to 10 seconds until the register of
# folder $1 can be opened exclusively.
await_table_free() {
  local err=""
  for _ in $(seq 100); do
    err=$(tool "$1" check zqvmailer 2>&1 >/dev/null) && return 0
    case "$err" in *"(DOS Error 32)"*) ;; *) return 0 ;; esac
    sleep 0.1
  done
  fail "the register of $1 is still held 10 s after the program ended: $err"
}

# A register zqvmailer.dbf in folder $1 holding the records of CSV text $2.
make_register() {
  mkdir -p "$1"
  printf '%s' "$2" >"$1/rows.csv"
  tool "$1" create zqvmailer >/dev/null || fail "create the register in $1"
  tool "$1" import zqvmailer rows.csv >/dev/null || fail "import the records into $1"
  rm -f "$1/rows.csv"
}

# The register of folder $1 as CSV without its header line: in record order,
# or in order 1 / 2 with $2.
export_rows() {
  if [ -n "${2:-}" ]; then
    tool "$1" export zqvmailer --order "$2" | tr -d '\r' | tail -n +2
  else
    tool "$1" export zqvmailer | tr -d '\r' | tail -n +2
  fi
}

# Table and both indexes of folder $1 are sound and agree.
check_register() {
  local out
  out=$(tool "$1" check zqvmailer 2>&1) || fail "vardello-tool check: $out"
}

# Record $2 of the register of folder $1 as its CSV line.
record_line() { export_rows "$1" | sed -n "$2p"; }

# A leading $TODAY in CSV_LINE stands for either date of is_today.
expect_record() {  # expect_record DIR RECNO CSV_LINE
  local got
  got=$(record_line "$1" "$2")
  case "$3" in
    "$TODAY",*) today_row "$got" "${3#*,}" && return 0 ;;
    *) [ "$got" = "$3" ] && return 0 ;;
  esac
  fail "record $2: expected [$3], got [$got]"
}

# The X window of the Windows window titled exactly $1, waiting up to $2
# seconds (default 10).
window_named() {
  local id n=$((${2:-10} * 20))
  for _ in $(seq "$n"); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# Waits until the window titled exactly $1 is the program's active window and
# holds its keyboard focus (up to $2 seconds, default 20): keys sent before
# that would reach the window that had it. False, with what was seen on
# standard error, when it never comes.
await_focus() {
  local out status
  out=$(probe await-focus "$1" "${2:-20}" 2>&1) && return 0
  status=$?
  echo "app_probe await-focus \"$1\" (exit code $status): $out" >&2
  return 1
}

# The window titled $1 (a plain title, not a pattern) comes up and takes the
# keyboard focus; prints its X window.
await_window() {
  local id
  id=$(window_named "$(title_re "$1")" "${2:-20}") || { echo "no window \"$1\"" >&2; return 1; }
  await_focus "$1" || return 1
  echo "$id"
}

# The form titled $1 is gone and the main window has the focus again.
form_gone() {
  window_gone "$(title_re "$1")" || return 1
  await_focus "$BANNER"
}

# Waits until no window is titled $1 (up to $2 seconds, default 10).
window_gone() {
  local n=$((${2:-10} * 20))
  for _ in $(seq "$n"); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.05
  done
  return 1
}

# True when a window titled $1 exists now.
window_exists() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

# Regular-expression form of a window title (xdotool matches titles as
# extended regular expressions).
title_re() { printf '%s' "$1" | sed 's/[][\.|$()*+?{}^]/\\&/g'; }

# A click on the caption of window $1 (an X window), which activates it.
click_caption() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 6)) click 1
}

# Clicks the close box of window $1: the rightmost caption button, drawn by
# Wine 14 pixels left of the frame's right edge and 11 below its top.
click_close_box() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + WIDTH - 14)) $((Y + 11)) click 1
}

# Clicks at ($2, $3) inside the client area of window $1, whose caption and
# menu bar take $4 pixels at the top (default: the caption only).
click_at() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + 3 + $2)) $((Y + ${4:-22} + $3)) click "${5:-1}"
}

# Shows that the program has handled every input sent before: Shift+F10
# opens the context menu of the window titled $1 (the window that has the
# focus) only after the earlier input; the menu is then closed with Escape.
# The focus stays where it was.
input_handled() {
  local out
  xdotool key shift+F10
  out=$(probe await-menu "$1" open 20) || fail "$out (Shift+F10 after the earlier input)"
  xdotool key Escape
  out=$(probe await-menu "$1" closed 20) || fail "$out"
}

# A message box titled $1 appears and takes the focus; answers it with key
# $2 (y, n, Return) and waits for it to go.
answer_box() {
  await_window "$1" >/dev/null || fail "no box \"$1\" with the focus"
  xdotool key "$2"
  window_gone "$(title_re "$1")" 20 || fail "the box \"$1\" stays after $2"
}

# No message box comes and the window titled $1 stays with the focus: for the
# vetoed ways of closing. The form's context menu, opened after the vetoed
# input, shows that the program has handled it.
expect_stays() {
  input_handled "$1"
  window_exists "$(title_re "$1")" || fail "\"$1\" closed"
  window_exists "Are you sure\\?" && fail "a question came up"
  await_focus "$1" || fail "\"$1\" lost the focus"
}

# Starts vardello.exe in folder $1 (its process in $pid).
launch() {
  echo "$1" >"$work/.program_dir"
  (cd "$1" && exec "$wine_run" "$exe") &
  pid=$!
  started+=("$pid")
}

# Starts vardello.exe in folder $1 and waits for its main window.
start_program() {
  launch "$1"
  for _ in $(seq 1200); do
    main_window=$(xdotool search --onlyvisible --name "^$BANNER\$" 2>/dev/null | head -n 1)
    [ -n "$main_window" ] && break
    # fail() gives its exit code and its log.
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its main window came up"
    sleep 0.05
  done
  [ -n "$main_window" ] || fail "the main window did not come up in 60 s"
  # The X server's focus starts on no window of the program: the click puts
  # it on the main window, so that typed keys reach the program.
  click_caption "$main_window"
  await_focus "$BANNER" || fail "the main window does not take the focus"
}

# Waits up to $1 seconds for the program to end; true when it has.
ended_within() {
  for _ in $(seq $(($1 * 20))); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  return 1
}

# Closes the main window with its close box and waits for exit code 0.
quit_program() {
  await_focus "$BANNER" || fail "the main window does not have the focus to be closed"
  click_close_box "$main_window"
  expect_exit_0
}

# Waits (up to 30 seconds) for the program to end by itself; its exit code
# must be 0. Unless another copy still runs (and holds it), its folder's
# register is free again afterwards.
expect_exit_0() {
  local status dir p
  ended_within 30 || fail "the program does not end"
  wait "$pid"
  status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "exit code $status"
  for p in "${started[@]}"; do kill -0 "$p" 2>/dev/null && return 0; done
  dir=$(cat "$work/.program_dir" 2>/dev/null) && [ -f "$dir/zqvmailer.dbf" ] && await_table_free "$dir"
  return 0
}

# The register view "browse_1" lies at column 10, row 10 of the main
# window's client area, below the caption and the menu bar; its list starts
# with the header line.
readonly MAIN_CLIENT_TOP=41 VIEW_HEADER=21 VIEW_ROW_HEIGHT=15

# Double-clicks row $1 (1-based) of the register view.
double_click_row() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$main_window")"
  xdotool mousemove $((X + 3 + 10 + 30)) \
    $((Y + MAIN_CLIENT_TOP + 10 + VIEW_HEADER + ($1 - 1) * VIEW_ROW_HEIGHT + VIEW_ROW_HEIGHT / 2))
  xdotool click --repeat 2 --delay 80 1
}

# The main menu's popup "M e n u": item 1 "Add record", 2 "Search date".
menu_item() {
  await_focus "$BANNER" || fail "the main window does not have the focus for the menu"
  xdotool key F10 Down
  for _ in $(seq 2 "$1"); do xdotool key Down; done
  xdotool key Return
}

# The entry form's fields by Tab order from the date picker, which has the
# focus when the form opens.
readonly TAB_REFERENCE=1 TAB_TYPE=2 TAB_SENDWAYS=3 TAB_FROM=4 TAB_ITEMS=5 TAB_ASSIGNTO=6
readonly TAB_DESCRIPT=7 TAB_ACCEPT=8 TAB_CANCEL=9

# Presses Tab $1 times: from the date picker to the field at Tab position
# $1. A text box reached by Tab has its whole text selected, so typing
# replaces it.
tab_to() { for _ in $(seq "$1"); do xdotool key Tab; done; }

# Types date $4 (YYYY-MM-DD) into the date picker at column $2, row $3 of
# window $1. The picker shows the system's short date format, month / day /
# year; a click on its first field selects that field, Right the next one.
type_date() {
  local y=${4%%-*} rest=${4#*-}
  local m=${rest%%-*} d=${rest#*-}
  click_at "$1" $(($2 + 8)) $(($3 + 12))
  xdotool type --delay 40 "$((10#$m))"
  xdotool key Right
  xdotool type --delay 40 "$((10#$d))"
  xdotool key Right
  xdotool type --delay 40 "$y"
}

# True when capture $1 has the colours of a painted window (one not painted
# yet is one colour).
painted() { [ "$(convert "ppm:$1" -format %k info:)" -ge 8 ]; }

# A screenshot of window $1 into $shots/$2 (nothing when $shots is empty),
# taken once it is painted and a capture equals one of the two before it (a
# blinking caret makes every other capture differ).
shoot() {
  [ -n "$shots" ] || return 0
  local X Y WIDTH HEIGHT SCREEN WINDOW
  local older="$shots/.older.ppm" last="$shots/.last.ppm" now="$shots/.now.ppm"
  eval "$(xdotool getwindowgeometry --shell "$1")"
  rm -f "$older" "$last"
  for _ in $(seq 100); do
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "ppm:$now" ||
      fail "screenshot $2"
    if { cmp -s "$last" "$now" || cmp -s "$older" "$now"; } && painted "$now"; then
      convert "ppm:$now" "$shots/$2" || fail "screenshot $2"
      rm -f "$older" "$last" "$now"
      return 0
    fi
    [ -f "$last" ] && mv "$last" "$older"
    mv "$now" "$last"
    sleep 0.1
  done
  fail "window $1 unpainted or changing over 100 captures: no screenshot $2"
}

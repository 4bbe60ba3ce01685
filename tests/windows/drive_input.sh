#!/bin/bash
# Drives ui_input_demo with real input from outside: keyboard menu choices,
# typing, a click on the close box of a form whose interactive-close action
# refuses, the form's own button, and the close box of the main window.
# Checks the steps the program logged and its exit code.
#
# Usage: drive_input.sh PATH/ui_input_demo.exe WORK_DIR
# Needs the test session (VARDELLO_WINE_SESSION) for its X display.
set -u
exe=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../../scripts/wine-run"
source "$here/seen.sh"
: "${VARDELLO_WINE_SESSION:?the wine session fixture must run first}"
export DISPLAY=":$(cat "$VARDELLO_WINE_SESSION/display")"

rm -rf "$work"
mkdir -p "$work"
log="$work/input-log.txt"

fail() {
  echo "FAIL: $*"
  echo "--- input-log.txt:"
  cat "$log" 2>/dev/null
  # What was there instead: the windows, and whether the demo still runs.
  report_seen "the demo" "${pid:-}"
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  exit 1
}

# The X window of the Windows window titled exactly $1, waiting up to $2 s
# (default 10).
window_named() {
  local id
  for _ in $(seq $((${2:-10} * 10))); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}

# Waits up to 20 s for the line $1 in the demo's input log.
wait_for_line() {
  for _ in $(seq 200); do
    grep -qxF "$1" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no line \"$1\""
}

# Clicks the close box of window $1: the rightmost caption button, drawn by
# Wine 14 pixels left of the frame's right edge and 11 below its top.
click_close_box() {
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + WIDTH - 14)) $((Y + 11)) click 1
}

probe() { "$wine_run" "${VARDELLO_APP_PROBE:?the path of app_probe.exe}" "$@" | tr -d '\r'; }

# Waits until the window titled $1 is the foreground window with the
# keyboard focus: keys sent before that would reach another window.
await_focus() {
  local out
  out=$(probe await-focus "$1" 20) || fail "$out"
}

(cd "$work" && exec "$wine_run" "$exe" input) &
pid=$!

main=$(window_named "Vardello input demo" 60) || fail "main window not shown in 60 s"
eval "$(xdotool getwindowgeometry --shell "$main")"
# A click on the client area makes the window the one that takes the keys.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
await_focus "Vardello input demo"

# F10 opens the menu bar; Down opens the popup on its first item.
xdotool key F10 Down Return
wait_for_line "menu: Record"
xdotool key F10 Down Down Return
wait_for_line "menu: Open form"
form=$(window_named "Adding Record") || fail "form not shown"
await_focus "Adding Record"
xdotool type --delay 50 "A12"

click_close_box "$form"
wait_for_line "veto asked"
await_focus "Adding Record"
xdotool search --name "^Adding Record\$" >/dev/null || fail "the refused close box closed the form"
grep -qxF "form closed" "$log" && fail "the form's opener went on after a refused close"

# Tab to the button, Space presses it: it releases the form, whose
# interactive-close action now agrees.
xdotool key Tab space
wait_for_line "form closed"

click_close_box "$main"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "exit code $status"

expected=$'menu: Record\nmenu: Open form\nveto asked\ntyped: A12\nveto asked\nform closed\nmain released'
[ "$(cat "$log")" = "$expected" ] || fail "steps differ from: $expected"
echo "PASS"

#!/bin/bash
# The register program's main window as built, under Wine, driven with real
# input (xdotool) on a fixture register of 60 items:
# - the register view shows the register newest first (the order of the
#   program's own index, read back with vardello-tool) with row 1 selected
#   and the scroll bar at one step per key;
# - on the screen, date cells are light green for today's items and grey for
#   others, direction cells yellow for "Out Bound" and light blue for "In
#   Bound" and for none;
# - a click, Down, Page Down, End, Home, the mouse wheel and the scroll bar's
#   arrow move the selection as the browse does;
# - a right click shows the context menu; "Assistance" shows its box;
# - the close box ends the program with exit code 0, the table unchanged and
#   both index files sound.
# The window is photographed to SCREENSHOT (docs/screenshots/main_window.png
# is taken from it).
#
# Usage: app_main_window.sh vardello.exe vardello-tool.exe app_probe.exe WORK_DIR SCREENSHOT
# Needs the test session (VARDELLO_WINE_SESSION) for its X display.
set -u
exe=$1
tool_exe=$2
probe_exe=$3
work=$4
screenshot=$5
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../../scripts/wine-run"
source "$here/seen.sh"
: "${VARDELLO_WINE_SESSION:?the wine session fixture must run first}"
export DISPLAY=":$(cat "$VARDELLO_WINE_SESSION/display")"
banner="Vardello Free Edition v1.5 - Record Incoming and Outgoing Letters, Faxes, Parcels, Couriers, etc"

rm -rf "$work"
mkdir -p "$work/register" "$(dirname "$screenshot")"
pid=""

fail() {
  echo "FAIL: $*"
  [ -f "$work/view.txt" ] && { echo "--- last view:"; head -n 12 "$work/view.txt"; }
  # What was there instead: the windows, whether the program still runs, its
  # error log.
  report_seen "the program" "$pid" "$work/register"
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit 1
}

tool() { (cd "$work/register" && "$wine_run" "$tool_exe" "$@"); }
probe() { "$wine_run" "$probe_exe" "$@" | tr -d '\r'; }

# The view as the probe reads it, into view.txt; $1 = the field to print.
view() {
  probe view "$banner" >"$work/view.txt" || fail "the probe found no register view"
}
field() { awk -v k="$1" '$1 == k { print $2 }' "$work/view.txt"; }
# Column $2 (1-based) of row $1.
cell() { awk -F '\t' -v r="row $1" -v c="$2" '$1 == r { print $(c + 1) }' "$work/view.txt"; }
# The centre of cell ($1, $2) in screen pixels: "X Y".
centre() {
  awk -v r="$1" -v c="$2" '$1 == "cell" && $2 == r && $3 == c { print int(($4 + $6) / 2), int(($5 + $7) / 2) }' \
    "$work/view.txt"
}

# Polls the view until row $1 is selected (up to 20 s).
wait_selected() {
  for _ in $(seq 200); do
    view
    [ "$(field selected)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "${2:-}: selected row $(field selected), expected $1"
}

# ---- the fixture: 60 items, in ascending date order on disk (the view
# reverses it), two of them today's, one without a direction. The program
# paints a date green when it is the day it paints on, which in a run that
# crosses midnight is the fixture's day or the next: the colour checks below
# take that into account.
today=$(date +%F)
{
  echo "SENDDATE,REFERENCE,TYPE,SENDWAYS,ITEMS,FROM,DESCRIPT,ASSIGNTO"
  ways=(Courier Postal Dispatch Fax Others)
  kinds=(Letter Parcel Card Bills "Registered Mail" Others)
  origins=("Metro Water" "Tax Office" "Apex Printing" "Lakeside School" "District Court" "M. Okafor")
  descriptions=("Utility bill - urgent" "Signed lease agreement" "Invoice for office supplies"
    "Meeting minutes" "Bank statement - originals enclosed" "Greeting card")
  people=(Accounts Reception "R. Patel" Legal Stores "S. Novak")
  for i in $(seq 58 -1 1); do
    d=$(date -d "$today - $((i * 3)) days" +%F)
    case $((i % 4)) in 0) type="Out Bound" ;; 3) type="" ;; *) type="In Bound" ;; esac
    printf '%s,REG/%03d,%s,%s,%s,%s,%s,%s\n' "$d" "$i" "$type" "${ways[i % 5]}" \
      "${kinds[i % 6]}" "${origins[i % 6]}" "${descriptions[i % 6]}" "${people[i % 6]}"
  done
  echo "$today,TODAY/OUT,Out Bound,Courier,Parcel,Quayside Office,Delivery note - copy for file,Stores"
  echo "$today,TODAY/IN,In Bound,Postal,Letter,City Council,Rates notice,Accounts"
} >"$work/register/fixture.csv"
out=$(tool create zqvmailer 2>&1) || fail "create: $out"
out=$(tool import zqvmailer fixture.csv 2>&1) || fail "import: $out"
rm -f "$work/register/fixture.csv"
before=$(md5sum <"$work/register/zqvmailer.dbf")

# ---- start
day_before=$(date +%F)  # the program paints between this and the capture below
(cd "$work/register" && exec "$wine_run" "$exe") &
pid=$!
main=""
for _ in $(seq 600); do
  main=$(xdotool search --name "^$banner\$" 2>/dev/null | head -n 1)
  [ -n "$main" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its window was shown"
  sleep 0.1
done
[ -n "$main" ] || fail "main window not shown in 60 s"
# The mouse out of the way: over the view it would raise its tooltip.
xdotool mousemove 0 0
# The first page is filled once the view has its rows with row 1 selected.
for _ in $(seq 200); do
  probe view "$banner" >"$work/view.txt" 2>/dev/null && [ "$(field selected)" = "1" ] &&
    [ "$(field count)" = "$(field perpage)" ] && break
  sleep 0.1
done
view
n=$(field perpage)
[ "$(field count)" = "$n" ] || fail "the first page holds $(field count) rows, not $n"
[ "$(field selected)" = "1" ] || fail "row $(field selected) selected at start, not 1"
[ "$(awk '$1 == "thumb" { print $3, $4 }' "$work/view.txt")" = "1 60" ] || fail "scroll range"
[ "$(awk '$1 == "thumb" { print $2 }' "$work/view.txt")" = "1" ] || fail "thumb not on key 1"
grep -q $'^header 1 Date\t70$' "$work/view.txt" || fail "first column"
grep -q $'^header 7 Description\t200$' "$work/view.txt" || fail "seventh column"
# Today's items first; then dates never grow down the page.
case "$(cell 1 2) $(cell 2 2)" in
  "TODAY/OUT TODAY/IN" | "TODAY/IN TODAY/OUT") ;;
  *) fail "today's items are not on top: $(cell 1 2), $(cell 2 2)" ;;
esac
[ "$(cell 1 1)" = "$(date -d "$today" +%d/%m/%Y)" ] || fail "date cell $(cell 1 1)"
previous=99999999
for r in $(seq 1 "$n"); do
  d=$(cell "$r" 1)
  key=${d:6:4}${d:3:2}${d:0:2}
  [ "$key" -le "$previous" ] || fail "row $r ($d) is newer than the row above it"
  previous=$key
done
first_page=$(awk -F '\t' '$1 ~ /^row / { print $3 }' "$work/view.txt")

# A capture of the screen into $1 once two captures in a row are the same
# and show the colours of painted windows (one not painted yet is one
# colour).
capture_settled() {
  rm -f "$work/last.ppm"
  for _ in $(seq 100); do
    import -window root "ppm:$work/now.ppm" || fail "screen capture"
    if [ -f "$work/last.ppm" ] && cmp -s "$work/last.ppm" "$work/now.ppm" &&
      [ "$(convert "ppm:$work/now.ppm" -format %k info:)" -ge 8 ]; then
      convert "ppm:$work/now.ppm" "$1" ||
        fail "screen capture"
      rm -f "$work/last.ppm" "$work/now.ppm"
      return 0
    fi
    mv "$work/now.ppm" "$work/last.ppm"
    sleep 0.1
  done
  fail "the screen unpainted or changing over 100 captures"
}

# Waits up to 20 s until the program shows ($2 = 1) or no longer shows
# ($2 = 0) a window whose probe line matches $1.
await_shown() {
  for _ in $(seq 200); do
    if probe windows "$banner" >"$work/windows.txt" 2>/dev/null; then
      if grep -q "$1" "$work/windows.txt"; then [ "$2" = 1 ] && return 0; else [ "$2" = 0 ] && return 0; fi
    fi
    sleep 0.1
  done
  return 1
}

# ---- the colours on the screen (rows 2 and after: row 1 is highlighted)
capture_settled "$work/root.png"
day_after=$(date +%F)
pixel() { convert "$work/root.png" -format "%[pixel:p{$1,$2}]" info: 2>/dev/null; }
# A point inside cell ($1, $2), right of its text.
inside() {
  awk -v r="$1" -v c="$2" '$1 == "cell" && $2 == r && $3 == c { print $6 - 4, int(($5 + $7) / 2) }' \
    "$work/view.txt"
}
colour_of() {
  case "$1" in
    "srgb(173,255,47)") echo green ;;
    "srgb(220,220,220)") echo grey ;;
    "srgb(255,255,0)") echo yellow ;;
    "srgb(202,225,255)") echo blue ;;
    "srgb(255,255,255)" | white) echo white ;;
    *) echo "$1" ;;
  esac
}
seen=" "
for r in $(seq 2 8); do
  date_colour=$(colour_of "$(pixel $(inside "$r" 1))")
  type_colour=$(colour_of "$(pixel $(inside "$r" 3))")
  other_colour=$(colour_of "$(pixel $(inside "$r" 4))")
  d=$(cell "$r" 1)
  d=${d:6:4}-${d:3:2}-${d:0:2}
  # Green for the day the program painted on: the day of its start and of the
  # capture when they agree, either colour for the days they differ on.
  if [ "$d" = "$day_before" ] && [ "$d" = "$day_after" ]; then
    want_date=green
  elif [ "$d" = "$day_before" ] || [ "$d" = "$day_after" ]; then
    want_date=$date_colour
  else
    want_date=grey
  fi
  case "$(cell "$r" 3)" in "Out Bound") want_type=yellow ;; *) want_type=blue ;; esac
  [ "$date_colour" = "$want_date" ] || fail "row $r: date cell $date_colour, expected $want_date"
  [ "$type_colour" = "$want_type" ] || fail "row $r: direction cell $type_colour, expected $want_type"
  [ "$other_colour" = "white" ] || fail "row $r: via cell $other_colour, expected white"
  seen="$seen$want_date/$(cell "$r" 3 | tr -d ' ') "
done
# The rows looked at hold every case: today's (unless the day changed since the
# fixture was made), and other days' outgoing, incoming and undirected items.
kinds=(" grey/OutBound " " grey/InBound " " grey/ ")
[ "$today" = "$day_before" ] && [ "$today" = "$day_after" ] && kinds+=(" green/")
for want in "${kinds[@]}"; do
  case "$seen" in *"$want"*) ;; *) fail "no row of the kind '$want' among:$seen" ;; esac
done
eval "$(xdotool getwindowgeometry --shell "$main")"
convert "$work/root.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$screenshot"
[ "$(identify -format '%wx%h' "$screenshot")" = "800x480" ] || fail "screenshot size"

# ---- real input on the view
read -r x y <<<"$(centre 2 4)"
xdotool mousemove "$x" "$y" click 1
wait_selected 2 "click on row 2"
[ "$(field focus)" = "1" ] || fail "the view has not the keyboard focus after the click"
xdotool key Down Down
wait_selected 4 "Down twice"
xdotool key Next
wait_selected "$n" "Page Down inside the page"
last_of_page=$(cell "$n" 2)
xdotool key Next
wait_selected "$n" "Page Down on the last row"
[ "$(cell 1 2)" = "$last_of_page" ] || fail "Page Down: the old last row is not the first"
xdotool key End
wait_selected "$n" "End"
[ "$(cell "$n" 2)" = "REG/058" ] || fail "End: the last row is $(cell "$n" 2), not the oldest item"
[ "$(awk '$1 == "thumb" { print $2 }' "$work/view.txt")" = "60" ] || fail "End: thumb"
xdotool key Home
wait_selected 1 "Home"
[ "$(awk -F '\t' '$1 ~ /^row / { print $3 }' "$work/view.txt")" = "$first_page" ] || fail "Home: not the first page"
read -r x y <<<"$(centre 3 4)"
xdotool mousemove "$x" "$y" click 5
wait_selected 2 "the mouse wheel turned down"
read -r left top right bottom <<<"$(awk '$1 == "bar" { print $2, $3, $4, $5 }' "$work/view.txt")"
xdotool mousemove $(((left + right) / 2)) $((bottom - 6)) click 1
wait_selected 3 "the scroll bar's down arrow"
[ "$(awk '$1 == "thumb" { print $2 }' "$work/view.txt")" = "3" ] || fail "the thumb did not follow"

# ---- the context menu and the assistance box
read -r x y <<<"$(centre 5 2)"
xdotool mousemove "$x" "$y" click 3
await_shown '^window #32768' 1 || fail "no context menu after a right click"
capture_settled "$work/context_menu.png"
xdotool key Escape
await_shown '^window #32768' 0 || fail "the context menu stayed open"

# F10 enters the menu bar; Down opens "M e n u" on its first item, two more
# reach "Assistance" past the separator.
xdotool mousemove $((X + WIDTH / 2)) $((Y + 8)) click 1
xdotool key F10 Down Down Down Return
await_shown '^text Right Click Anywhere In Window For Assistance$' 1 ||
  fail "no assistance box: $(cat "$work/windows.txt")"
grep -q $'^window #32770\t$' "$work/windows.txt" || fail "the assistance box has a title"
xdotool key Return
await_shown '^window #32770' 0 || fail "the assistance box stayed open"

# ---- the close box ends the program
xdotool mousemove $((X + WIDTH - 14)) $((Y + 11)) click 1
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the close box did not end the program"
wait "$pid"
status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit code $status"
[ -e "$work/register/ErrorLog.Htm" ] && fail "error log: $(cat "$work/register/ErrorLog.Htm")"
[ "$(md5sum <"$work/register/zqvmailer.dbf")" = "$before" ] || fail "the table changed"
tool check zqvmailer >/dev/null || fail "the index files do not check"
# The view's first page was the order of the program's own index.
tool export zqvmailer --order 1 | tr -d '\r' | sed -n "2,$((n + 1))p" | cut -d, -f2 >"$work/order.txt"
[ "$(cat "$work/order.txt")" = "$first_page" ] || fail "the first page is not order 1"
echo "PASS ($n rows per page; screenshot $screenshot)"

#!/bin/bash
# Photographs ui_input_demo's window with every control kind.
#
# Usage: screenshot.sh PATH/ui_input_demo.exe OUTPUT.png
# Needs the test session (VARDELLO_WINE_SESSION) for its X display.
set -u
exe=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
: "${VARDELLO_WINE_SESSION:?the wine session fixture must run first}"
export DISPLAY=":$(cat "$VARDELLO_WINE_SESSION/display")"
mkdir -p "$(dirname "$out")"
rm -f "$out"

"$here/../../scripts/wine-run" "$exe" controls &
pid=$!
id=""
for _ in $(seq 100); do
  id=$(xdotool search --name "^Amending Record\$" 2>/dev/null | head -n 1)
  [ -n "$id" ] && break
  sleep 0.1
done
if [ -z "$id" ]; then
  echo "FAIL: window not shown"
  kill "$pid"
  exit 1
fi
sleep 1  # painted
eval "$(xdotool getwindowgeometry --shell "$id")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
kill "$pid"
wait "$pid" 2>/dev/null
size=$(identify -format '%wx%h' "$out" 2>/dev/null)
if [ "$size" != "${WIDTH}x${HEIGHT}" ]; then
  echo "FAIL: screenshot $out is '$size', window is ${WIDTH}x${HEIGHT}"
  exit 1
fi
echo "PASS: $out ($size)"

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
source "$here/seen.sh"
mkdir -p "$(dirname "$out")"
rm -f "$out"

"$here/../../scripts/wine-run" "$exe" controls &
pid=$!
id=""
for _ in $(seq 600); do
  id=$(xdotool search --name "^Amending Record\$" 2>/dev/null | head -n 1)
  [ -n "$id" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$id" ]; then
  echo "FAIL: window \"Amending Record\" not shown in 60 s"
  # What was there instead: the windows, and whether the demo still runs.
  report_seen "the demo" "$pid"
  kill "$pid" 2>/dev/null
  exit 1
fi
# Shown and active: its activation has been handled.
out_focus=$("$here/../../scripts/wine-run" "${VARDELLO_APP_PROBE:?the path of app_probe.exe}" \
  await-focus "Amending Record" 60 2>&1) || {
  echo "FAIL: $out_focus"
  kill "$pid"
  exit 1
}
eval "$(xdotool getwindowgeometry --shell "$id")"
# Taken once the window has painted and a capture equals one of the two
# before it (the blinking caret of the focused box makes every other capture
# differ).
rm -f "$out.older" "$out.last" "$out.now"
for _ in $(seq 200); do
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "ppm:$out.now"
  # A window not painted yet is one colour.
  if { cmp -s "$out.last" "$out.now" || cmp -s "$out.older" "$out.now"; } &&
    [ "$(convert "ppm:$out.now" -format %k info:)" -ge 8 ]; then
    convert "ppm:$out.now" "$out"
    break
  fi
  [ -f "$out.last" ] && mv "$out.last" "$out.older"
  mv "$out.now" "$out.last"
  sleep 0.1
done
rm -f "$out.older" "$out.last" "$out.now"
kill "$pid"
wait "$pid" 2>/dev/null
size=$(identify -format '%wx%h' "$out" 2>/dev/null)
if [ "$size" != "${WIDTH}x${HEIGHT}" ]; then
  echo "FAIL: screenshot $out is '$size', window is ${WIDTH}x${HEIGHT}"
  exit 1
fi
echo "PASS: $out ($size)"

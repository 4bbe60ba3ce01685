#!/bin/bash
# Times the register program as built, under Wine in a virtual display:
#   - generating the registers of 10,000 and 1,000,000 records with
#     vardello-tool under Wine, against the native vardello-tool (build/native,
#     when built) on the same machine;
#   - start-up to a shown main window on those registers (most of it the two
#     index rebuilds of the order stage), against the start of a trivial
#     Windows program in the same Wine session; what 1,000,000 records add to
#     the start-up over 10,000, against the native order stage (vardello-tool
#     reindex) on the same table;
#   - a Page Down on the last row of the page (a refill of the page) on the
#     1,000,000-record register: 600 presses, less the same run with none
#     (the quickest of three runs of each),
#     against the same in the list view floor (bench/listview_floor.cpp: a
#     list view of the register view's size refilling its page of texts and
#     custom-drawn colours on every Page Down, nothing else), both programs
#     open and timed in turns in the same Wine session;
#   - a thumb jump on the same register: the releases of a dragged thumb at
#     random places of the scroll bar, 600 of them posted to the register
#     (WM_VSCROLL, SB_THUMBPOSITION, by app_probe) and handled in turn, less
#     the same run with none (the quickest of three runs of each, three
#     different sets of places), timed the way the Page Down presses are and
#     printed beside the register's own Page Down of the same run;
#   - importing the 1,000,000 generated records (exported to CSV) into a new
#     register with both indexes, with vardello-tool under Wine against the
#     native vardello-tool (when built).
# Not part of ctest. Prints one line per measurement, with its floor and the
# ratio.
#
# Usage: bench/app_wine.sh [--presses] [--dpi N] [BUILD_DIR]   (default
#        build/windows; needs the targets vardello, vardello-tool, app_probe
#        and listview_floor built there). With --presses only the Page Down
#        and thumb jump figures are taken: the 1,000,000-record register is
#        generated and the register started once, untimed, and the other
#        measurements are left out. With --dpi N the session's screen has N
#        dots per inch (96 by default): the register and the floor both lay
#        themselves out at it.
set -u
only_presses=0
dpi=96
while [ $# -gt 0 ]; do
  case $1 in
    --presses) only_presses=1; shift ;;
    --dpi)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "--dpi needs a number of dots per inch" >&2; exit 2; }
      dpi=$2
      shift 2
      ;;
    *) break ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/windows}" && pwd)
exe=$build/src/app/vardello.exe
tool_exe=$build/src/tool/vardello-tool.exe
probe_exe=$build/tests/windows/app_probe.exe
floor_exe=$build/listview_floor.exe
floor_title="Vardello list view floor"
for f in "$exe" "$tool_exe" "$probe_exe" "$floor_exe"; do
  [ -f "$f" ] || {
    echo "missing $f (build vardello, vardello-tool, app_probe and listview_floor)" >&2
    exit 2
  }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vardello-bench-XXXXXX")
session=$work/session
banner="Vardello Free Edition v1.5 - Record Incoming and Outgoing Letters, Faxes, Parcels, Couriers, etc"
pid=""

cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  "$root/scripts/wine-session" stop "$session" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/wine-session" start "$session" >/dev/null || exit 1
export VARDELLO_WINE_SESSION=$session
export DISPLAY=":$(cat "$session/display")"
wine_run() { "$root/scripts/wine-run" "$@"; }
# Wine gives a process the screen resolution of the prefix's user setting
# when the process starts; the session's prefix is this run's own.
wine_run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
  >/dev/null 2>&1 || { echo "LogPixels $dpi not set in the session's prefix" >&2; exit 1; }
echo "screen: $dpi DPI"
# `units` of a 96-DPI screen in pixels at the session's resolution: the
# places clicked in a window's frame and status bar scale with it.
px() { echo $(($1 * dpi / 96)); }
now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }

title=$banner
# The program's main window once it is shown: a window that exists but is not
# mapped yet may still be moved (the register centres its window before
# showing it), and the clicks aimed at it would land elsewhere.
main_window() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1; }

# Starts the program in $1 (the program $2, by default the register) and
# waits for its main window; sets `pid` and `shown` (the seconds until the
# window was there).
start_program() {
  local t0 id=""
  t0=$(now)
  (cd "$1" && exec "$root/scripts/wine-run" "${2:-$exe}") >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 60000); do
    id=$(main_window)
    [ -n "$id" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "the program ended without its window" >&2; exit 1; }
    sleep 0.01
  done
  shown=$(elapsed "$t0" "$(now)")
}

# Clicks the close box until the program has ended (a click that comes
# while the window is still being shown can go astray).
close_program() {
  local X Y WIDTH HEIGHT WINDOW SCREEN
  sleep 1
  for _ in 1 2 3 4 5; do
    xdotool windowraise "$(main_window)"
    eval "$(xdotool getwindowgeometry --shell "$(main_window)")"
    xdotool mousemove $((X + WIDTH - $(px 14))) $((Y + $(px 11))) click 1
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break 2
      sleep 0.1
    done
  done
  wait "$pid"
  pid=""
}

# Only the presses: the large register generated and the register started,
# untimed.
if [ "$only_presses" -eq 1 ]; then
  mkdir -p "$work/r1000000"
  (cd "$work/r1000000" && wine_run "$tool_exe" create zqvmailer >/dev/null &&
    wine_run "$tool_exe" generate zqvmailer 1000000 --seed 1 >/dev/null) || exit 1
  start_program "$work/r1000000"
fi

# A trivial Windows program (it prints its usage and ends): Wine's own share.
[ "$only_presses" -eq 1 ] || {
t0=$(now)
for _ in 1 2 3; do wine_run "$probe_exe" >/dev/null 2>&1; done
baseline=$(echo "($(now) - $t0) / 3" | bc -l)
printf 'wine start of a trivial program: %.2f s\n' "$baseline"

# The peers natively: vardello-tool of the native build, when it is there.
native_tool=$(cd "$build/.." && pwd)/native/src/tool/vardello-tool
[ -x "$native_tool" ] || native_tool=""
ratio() { echo "$1 / $2" | bc -l; }

declare -A best
for records in 10000 1000000; do
  dir=$work/r$records
  mkdir -p "$dir"
  (cd "$dir" && wine_run "$tool_exe" create zqvmailer >/dev/null) || exit 1
  t0=$(now)
  (cd "$dir" && wine_run "$tool_exe" generate zqvmailer "$records" --seed 1 >/dev/null) || exit 1
  wine_gen=$(elapsed "$t0" "$(now)")
  if [ -n "$native_tool" ]; then
    mkdir -p "$work/n$records"
    (cd "$work/n$records" && "$native_tool" create zqvmailer >/dev/null) || exit 1
    t0=$(now)
    (cd "$work/n$records" && "$native_tool" generate zqvmailer "$records" --seed 1 >/dev/null) ||
      exit 1
    native_gen=$(elapsed "$t0" "$(now)")
    printf 'generate %d records: %.2f s under Wine, natively %.2f s, ratio %.2f (goal <= 2)\n' \
      "$records" "$wine_gen" "$native_gen" "$(ratio "$wine_gen" "$native_gen")"
  else
    printf 'generate %d records: %.2f s under Wine\n' "$records" "$wine_gen"
  fi
  best[$records]=""
  for run in 1 2 3; do
    start_program "$dir"
    printf 'start-up to the shown main window, %d records, run %d: %.2f s (trivial program %.2f s)\n' \
      "$records" "$run" "$shown" "$baseline"
    if [ -z "${best[$records]}" ] || [ "$(echo "$shown < ${best[$records]}" | bc)" -eq 1 ]; then
      best[$records]=$shown
    fi
    [ "$run" -eq 3 ] && [ "$records" -eq 1000000 ] && break
    close_program
  done
done
# What the larger register adds to the start-up, against the order stage
# natively (both index rebuilds of vardello-tool reindex) on the same table.
growth=$(echo "${best[1000000]} - ${best[10000]}" | bc -l)
if [ -n "$native_tool" ]; then
  t0=$(now)
  (cd "$work/n1000000" && "$native_tool" reindex zqvmailer >/dev/null) || exit 1
  native_stage=$(elapsed "$t0" "$(now)")
  printf 'start-up 1000000 less 10000 records: %.2f s, native order stage %.2f s, ratio %.2f (goal <= 1.5)\n' \
    "$growth" "$native_stage" "$(ratio "$growth" "$native_stage")"
else
  printf 'start-up 1000000 less 10000 records: %.2f s\n' "$growth"
fi

}

# ---- Page Down on the last row of the page, 1,000,000 records (still running),
# and the list view floor beside it, both open and timed in turns
# Finds the last row of the page of the window titled $title and notes where
# it and the window are: "ROW_X ROW_Y X Y HEIGHT".
find_last_row() {
  local X Y WIDTH HEIGHT WINDOW SCREEN row_x row_y rows
  wine_run "$probe_exe" view "$title" | tr -d '\r' >"$work/view.txt"
  rows=$(awk '$1 == "perpage" { print $2 }' "$work/view.txt")
  read -r row_x row_y <<<"$(awk -v r="$rows" '$1 == "cell" && $2 == r && $3 == 2 { print int(($4 + $6) / 2), int(($5 + $7) / 2) }' "$work/view.txt")"
  eval "$(xdotool getwindowgeometry --shell "$(main_window)")"
  echo "$row_x $row_y $X $Y $HEIGHT"
}
register_pid=$pid
register_at=$(find_last_row)
title=$floor_title
start_program "$work" "$floor_exe"
floor_pid=$pid
floor_at=$(find_last_row)
# Makes the register or the floor the program the runs below drive.
use_register() {
  title=$banner pid=$register_pid
  read -r row_x row_y X Y HEIGHT <<<"$register_at"
}
use_floor() {
  title=$floor_title pid=$floor_pid
  read -r row_x row_y X Y HEIGHT <<<"$floor_at"
}
# Each run starts on the last row of the page, where every Page Down refills
# the page, and ends with a marker that is handled after every key before it:
# a right click below the list (the register's status bar), which opens the
# context menu; app_probe looks for the menu every 20 ms. The click on the
# row brings the program's window to the front.
# The two windows overlap at a high resolution: the program's window is
# raised first, so that the click on the row reaches it and not the other.
click_row() {
  xdotool windowraise "$(main_window)"
  xdotool mousemove "$row_x" "$row_y" click 1
}
marked_run() {
  local t0 keys=()
  for _ in $(seq "$1"); do keys+=(Next); done
  click_row
  sleep 0.5
  t0=$(now)
  [ "$1" -gt 0 ] && xdotool key --delay 0 "${keys[@]}"
  xdotool mousemove $((X + 300)) $((Y + HEIGHT - $(px 8))) click 3
  wine_run "$probe_exe" await-menu "$title" open 120 >&2
  elapsed "$t0" "$(now)"
  xdotool key Escape
  sleep 0.3
}
# The quicker of two times.
quicker() { if [ "$(echo "$2 < $1" | bc)" -eq 1 ]; then echo "$2"; else echo "$1"; fi; }
# Milliseconds a press: 600 presses less the marker alone, each the quickest
# of three runs, the register's and the floor's in turns (the machine is
# shared: a run that other work slowed down is not the program's time, and
# both are timed through the same spells of load).
presses=600
declare -A none many
for side in register floor; do none[$side]=""; many[$side]=""; done
for round in 1 2 3; do
  for side in register floor; do
    "use_$side"
    t=$(marked_run 0)
    none[$side]=$([ "$round" -eq 1 ] && echo "$t" || quicker "${none[$side]}" "$t")
    t=$(marked_run $presses)
    many[$side]=$([ "$round" -eq 1 ] && echo "$t" || quicker "${many[$side]}" "$t")
  done
done
per_press() { echo "(${many[$1]} - ${none[$1]}) * 1000 / $presses" | bc -l; }
register_ms=$(per_press register)
floor_ms=$(per_press floor)
# Thumb releases, posted by app_probe at random places of the bar; the same
# marker after them.
marked_jumps() {
  local t0
  click_row
  sleep 0.5
  t0=$(now)
  wine_run "$probe_exe" thumb "$title" "$1" "$2" >/dev/null
  xdotool mousemove $((X + 300)) $((Y + HEIGHT - $(px 8))) click 3
  wine_run "$probe_exe" await-menu "$title" open 120 >&2
  elapsed "$t0" "$(now)"
  xdotool key Escape
  sleep 0.3
}
use_register
jumps=600
jumps_none=$(marked_jumps 0 1)
jumps_many=$(marked_jumps $jumps 1)
for seed in 2 3; do
  jumps_none=$(quicker "$jumps_none" "$(marked_jumps 0 "$seed")")
  jumps_many=$(quicker "$jumps_many" "$(marked_jumps $jumps "$seed")")
done
jump_ms=$(echo "($jumps_many - $jumps_none) * 1000 / $jumps" | bc -l)
use_floor
close_program
use_register
close_program
printf 'Page Down with a refill, 1000000 records: %.2f ms, list view floor %.2f ms, ratio %.2f (goal <= 1.5)\n' \
  "$register_ms" "$floor_ms" "$(echo "$register_ms / $floor_ms" | bc -l)"
printf 'Thumb jump, 1000000 records: %.2f ms, Page Down with a refill %.2f ms, ratio %.2f (goal <= 1.5)\n' \
  "$jump_ms" "$register_ms" "$(echo "$jump_ms / $register_ms" | bc -l)"

# ---- import of 1,000,000 records into a register with both indexes, under
# Wine and natively (the rows of the generated register, exported)
if [ "$only_presses" -eq 0 ] && [ -n "$native_tool" ]; then
  (cd "$work/n1000000" && "$native_tool" export zqvmailer >"$work/rows.csv") || exit 1
  for side in wine native; do
    dir=$work/import-$side
    mkdir -p "$dir"
    (cd "$dir" && "$native_tool" create zqvmailer >/dev/null &&
      "$native_tool" reindex zqvmailer >/dev/null && ln "$work/rows.csv" rows.csv) || exit 1
    t0=$(now)
    if [ "$side" = wine ]; then
      (cd "$dir" && wine_run "$tool_exe" import zqvmailer rows.csv >/dev/null) || exit 1
      wine_import=$(elapsed "$t0" "$(now)")
    else
      (cd "$dir" && "$native_tool" import zqvmailer rows.csv >/dev/null) || exit 1
      native_import=$(elapsed "$t0" "$(now)")
    fi
  done
  cmp -s "$work/import-wine/theorder.ntx" "$work/import-native/theorder.ntx" ||
    echo "import under Wine and natively wrote different indexes" >&2
  printf 'import 1000000 records: %.2f s under Wine, natively %.2f s, ratio %.2f (goal <= 2)\n' \
    "$wine_import" "$native_import" "$(ratio "$wine_import" "$native_import")"
fi

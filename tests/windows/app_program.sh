#!/bin/bash
# The register program and vardello-tool.exe as built, under Wine:
# - the tool: create, generate, export (CR LF lines, no text-mode doubling),
#   import of its own export, set, the index commands and export in order 1,
#   one-line errors with exit code 1;
# - the program on a missing table: the "Program Error" box, the log entry,
#   exit code 0 once the box is closed;
# - the program on a sample register: both indexes rebuilt, no error, the
#   table unchanged, exit code 0 (closing the main window when it is shown).
#
# Usage: app_program.sh PATH/vardello.exe PATH/vardello-tool.exe WORK_DIR
# Needs the test session (VARDELLO_WINE_SESSION) for its X display and
# VARDELLO_APP_PROBE, the path of app_probe.exe.
set -u
exe=$1
tool_exe=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../../scripts/wine-run"
source "$here/seen.sh"
: "${VARDELLO_WINE_SESSION:?the wine session fixture must run first}"
export DISPLAY=":$(cat "$VARDELLO_WINE_SESSION/display")"

rm -rf "$work"
mkdir -p "$work/tool" "$work/missing" "$work/register"
pid=""   # the program, while it runs
dir=""   # its folder

fail() {
  echo "FAIL: $*"
  # What was there instead: the windows, whether the program still runs, its
  # error log.
  report_seen "the program" "$pid" "$dir"
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit 1
}

tool() { (cd "$work/tool" && "$wine_run" "$tool_exe" "$@"); }
probe() { "$wine_run" "${VARDELLO_APP_PROBE:?the path of app_probe.exe}" "$@" | tr -d '\r'; }

# Waits up to 30 s for the program to end; its exit code in $status.
await_end() {
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "$1: the program does not end"
  wait "$pid"
  status=$?
  pid=""
}

# Starts vardello.exe in folder $1.
launch() {
  dir=$1
  (cd "$dir" && exec "$wine_run" "$exe") &
  pid=$!
}

# The X window of the Windows window titled exactly $1, waiting up to $2 s
# while the program runs: false at once when the program ends first.
window_named() {
  local id
  for _ in $(seq $(($2 * 10))); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the program ended before it came up" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "not there after $2 s" >&2
  return 1
}

# ---- the tool
tool create reg >/dev/null || fail "create (exit code $?)"
tool generate reg 300 --seed 9 >/dev/null || fail "generate (exit code $?)"
tool export reg >"$work/tool/out.csv" || fail "export (exit code $?)"
[ "$(wc -l <"$work/tool/out.csv")" -eq 301 ] || fail "export: not 301 lines"
[ "$(grep -c $'\r$' "$work/tool/out.csv")" -eq 301 ] || fail "export: lines not ending in CR LF"
grep -q $'\r\r' "$work/tool/out.csv" && fail "export: CR doubled by text mode"
head -n 1 "$work/tool/out.csv" | grep -qx $'SENDDATE,REFERENCE,TYPE,SENDWAYS,ITEMS,FROM,DESCRIPT,ASSIGNTO\r' ||
  fail "export: header line"

tool create copy >/dev/null || fail "create copy (exit code $?)"
tool import copy out.csv >/dev/null || fail "import (exit code $?)"
tool export copy >"$work/tool/copy.csv" || fail "export copy (exit code $?)"
cmp -s "$work/tool/out.csv" "$work/tool/copy.csv" || fail "import of the export differs"

tool reindex copy >/dev/null || fail "reindex (exit code $?)"
tool set copy 7 SENDDATE=2099-01-01 "FROM=Wine test" >/dev/null || fail "set (exit code $?)"
tool check copy >/dev/null || fail "check after set (exit code $?)"
tool export copy --order 1 >"$work/tool/ordered.csv" || fail "export --order 1 (exit code $?)"
sed -n 2p "$work/tool/ordered.csv" | grep -q '^2099-01-01,.*,Wine test,' ||
  fail "export --order 1: the newest record is not first"

err=$(tool export nothere 2>&1 >/dev/null)
status=$?
[ "$status" -eq 1 ] || fail "missing table: exit code $status"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "missing table: not one line: $err"
case "$err" in
  *"Open error: nothere.dbf (DOS Error 2)"*) ;;
  *) fail "missing table: $err" ;;
esac

# The tool's end, on success and on failure, skips the finalisers of Wine's
# unix libraries, where the C library's loader now and then fails an
# assertion (exit code 127) after the work is done. The loader's trace of
# the tool's own process (wine-run becomes it) names every finaliser run.
for args in "check copy:0" "export nothere:1"; do
  rm -f "$work/ld".*
  (cd "$work/tool" && LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" exec "$wine_run" "$tool_exe" ${args%:*}) \
    >/dev/null 2>&1 &
  tool_pid=$!
  wait "$tool_pid"
  status=$?
  [ "$status" -eq "${args#*:}" ] || fail "${args%:*} traced: exit code $status"
  [ -f "$work/ld.$tool_pid" ] || fail "${args%:*} traced: no trace of the loader"
  ran=$(grep -c "calling fini" "$work/ld.$tool_pid")
  [ "$ran" -eq 0 ] || fail "${args%:*}: the end ran $ran finalisers of Wine's unix libraries"
done

# ---- the program without its table
launch "$work/missing"
box=$(window_named "Program Error" 60 2>"$work/why") || fail "no Program Error box: $(cat "$work/why")"
kill -0 "$pid" 2>/dev/null || fail "the program ended before the box was closed"
grep -q 'Error DBFNTX/1001  Open error: zqvmailer.dbf (DOS Error 2)</p><BR>' \
  "$work/missing/ErrorLog.Htm" || fail "log entry"
at=$(probe button "Program Error" OK) || fail "the Program Error box has no OK button"
xdotool mousemove ${at% *} ${at#* } click 1
await_end "missing table"
[ "$status" -eq 0 ] || fail "missing table: exit code $status"
[ -e "$work/missing/theorder.ntx" ] && fail "an index was written without a table"

# ---- the program on a sample register
cp "$work/tool/reg.dbf" "$work/register/zqvmailer.dbf"
before=$(md5sum <"$work/register/zqvmailer.dbf")
launch "$work/register"
banner="Vardello Free Edition v1.5 - Record Incoming and Outgoing Letters, Faxes, Parcels, Couriers, etc"
main=$(window_named "$(printf '%s' "$banner" | sed 's/[][\.|$()*+?{}^]/\\&/g')" 60 2>"$work/why") ||
  fail "sample register: no main window: $(cat "$work/why")"
# Up and taking input: closed with its close box, as a user does.
out=$(probe await-focus "$banner" 30) || fail "sample register: $out"
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + WIDTH - 14)) $((Y + 11)) click 1
await_end "sample register"
[ "$status" -eq 0 ] || fail "sample register: exit code $status"
[ -e "$work/register/ErrorLog.Htm" ] && fail "sample register: $(cat "$work/register/ErrorLog.Htm")"
[ "$(md5sum <"$work/register/zqvmailer.dbf")" = "$before" ] || fail "the table changed"
for f in theorder.ntx theorder2.ntx; do
  [ "$(stat -c %s "$work/register/$f")" -gt 2048 ] || fail "$f not built"
done
cp "$work/register/"*.ntx "$work/tool/" && cp "$work/register/zqvmailer.dbf" "$work/tool/"
tool check zqvmailer >/dev/null || fail "the indexes the program built do not check (exit code $?)"

echo "PASS"

#!/bin/bash
# A session of its own, started without a keeper, as bench/app_wine.sh and
# scripts/start start theirs:
# - the wine server that serves the session's first program still serves its
#   last one: programs run one after another never meet a server that is
#   going (each would otherwise start a server of its own, and a program
#   started as the previous one's server ends fails at once);
# - once that server has gone, the next program says so on its error output.
#
# Usage: wine_session_test.sh WORK_DIR
set -u
work=$1
here=$(cd "$(dirname "$0")" && pwd)
scripts="$here/../../scripts"
session="$work/session"
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "FAIL: $*"
  "$scripts/wine-session" stop "$session" >/dev/null 2>&1
  exit 1
}

# The wine servers running in the session's prefix.
servers() {
  local p
  for p in $(pgrep '^wineserver'); do
    tr '\0' '\n' 2>/dev/null <"/proc/$p/environ" | grep -qxF "WINEPREFIX=$session/prefix" && echo "$p"
  done
}

"$scripts/wine-session" start "$session" || fail "the session did not start"
export VARDELLO_WINE_SESSION=$session

for run in 1 2 3 4 5; do
  "$scripts/wine-run" cmd /c exit 7 2>"$work/err.txt"
  status=$?
  [ "$status" -eq 7 ] || fail "program $run: exit code $status, not 7; its errors: $(cat "$work/err.txt")"
  grep -q "^wine-run:" "$work/err.txt" && fail "program $run: $(cat "$work/err.txt")"
  now=$(servers)
  [ -n "$now" ] || fail "no wine server runs in the session after program $run"
  [ "$run" -eq 1 ] && first=$now
  [ "$now" = "$first" ] ||
    fail "program $run: the wine server is $now, the first program's was $first"
done

# The server is ended the way that ends its programs with it, so that none
# is left behind.
WINEPREFIX="$session/prefix" wineserver -k </dev/null >/dev/null 2>&1
for _ in $(seq 100); do
  kill -0 "$first" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$first" 2>/dev/null && fail "the wine server $first still runs 10 s after it was told to end"
"$scripts/wine-run" cmd /c exit 0 2>"$work/err.txt"
grep -qxF "wine-run: the session's wine server (pid $first) has ended" "$work/err.txt" ||
  fail "after the server was ended, the next program said: $(cat "$work/err.txt")"

"$scripts/wine-session" stop "$session" >/dev/null 2>&1
# The processes still running in the session's prefix.
left() {
  local p
  for p in $(pgrep -f .); do
    tr '\0' '\n' 2>/dev/null <"/proc/$p/environ" | grep -qxF "WINEPREFIX=$session/prefix" && echo "$p"
  done
}
for _ in $(seq 100); do
  [ -z "$(left)" ] && break
  sleep 0.1
done
for p in $(left); do
  echo "FAIL: left running after the session's stop: $p $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"
  kill -9 "$p" 2>/dev/null
  failed=1
done
[ -z "${failed:-}" ] || exit 1
echo PASS

#!/bin/bash
# Runs dpi_layout_tests with the test session's screen at DPI dots per inch:
# Wine takes a process's screen resolution from the prefix's user setting
# HKCU\Control Panel\Desktop LogPixels when the process starts. The setting is
# put back to 96 (the session's own) afterwards, whatever the outcome, so the
# tests that follow meet the screen they were written for.
#
# Usage: dpi_layout.sh DPI dpi_layout_tests.exe ICON.ico [gtest options]
# Needs the test session (VARDELLO_WINE_SESSION).
set -u
dpi=$1
exe=$2
icon=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
scripts="$here/../../scripts"
: "${VARDELLO_WINE_SESSION:?the wine session fixture must run first}"

log_pixels() {
  "$scripts/wine-run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
    >/dev/null 2>&1
}
trap 'log_pixels 96 || echo "dpi_layout.sh: LogPixels not set back to 96" >&2' EXIT
log_pixels "$dpi" || { echo "FAIL: LogPixels $dpi not set in the session's prefix"; exit 1; }
"$scripts/wine-test-run" "$exe" "--dpi=$dpi" "--icon=Z:$icon" "$@"

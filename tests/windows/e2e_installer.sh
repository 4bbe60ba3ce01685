#!/bin/bash
# End to end: the installer package as a clerk meets it, in a fresh Wine
# prefix of its own (its own virtual display too, so nothing of the suite's
# prefix is installed or found):
#
#   1. msiexec /i PACKAGE /qn: the programs, the guide and its pictures in
#      the user's programs folder; the empty register in Documents\Vardello,
#      packed without a code page mark and marked on the machine by the
#      installed tool (0x03, Windows-1252, in the C.UTF-8 locale);
#      the Start menu entries "Vardello" (target vardello.exe, working folder
#      the register folder, read back from the shortcut file) and the guide's;
#      the uninstall entry with name, version, publisher and icon.
#   2. The program started through its Start menu entry shows its window; a
#      record is added through the entry form; the table and its indexes
#      check sound. (Its window is the guide's screenshot installed_start.png.)
#   3. The same version's package built again (a new product code) replaces
#      the installed one instead of going in beside it. A package of the next
#      version (the same sources built under it) is installed over it: one
#      product, of the next version; the register folder is byte for byte as
#      before; the program started from its entry is the new one and shows
#      the record.
#   4. A repair that reinstalls every file (as msiexec /fa) leaves the
#      register folder as it was; the older package, opened over the newer,
#      is refused with a message box that says why, and changes nothing.
#   5. msiexec /x: the programs, the guide and the Start menu entries are gone,
#      the uninstall entry too; the register folder (table, indexes and an
#      error log) is byte for byte as before.
#   6. The package installed again onto that register keeps it as it is, and
#      goes again; the register is left without a mark first, so any marking
#      of an existing register would show.
#   7. On a Russian machine (Wine in ru_RU.UTF-8, ANSI code page 1251) the
#      new register is marked 0xC9; a repair in another locale leaves its mark
#      (taken away again before it) alone.
#
# Prints the package's size and the install times under Wine.
#
# Usage: e2e_installer.sh CMAKE_COMMAND BUILD_DIR NAME NEXT_VERSION NEXT_EXE
#                         NEXT_TOOL_EXE WORK_DIR SCREENSHOT_DIR
# NAME is the release name (vardello-1.5): the package is BUILD_DIR/NAME.msi
# and its staged folder BUILD_DIR/release/NAME.
set -u
cmake_command=$1
build=$2
name=$3
next_version=$4
next_exe=$5
next_tool_exe=$6
work=$7
shots_dir=$8
here=$(cd "$(dirname "$0")" && pwd)
root="$here/../.."
rm -rf "$work"
mkdir -p "$work/home" "$shots_dir"

# A session of this test's own: display and a fresh prefix. The prefix's
# user folders are made under a home of its own, never the caller's.
export HOME="$work/home"
session="$work/session"
session_log="$work/session.log"
stop_session() { "$root/scripts/wine-session" stop "$session" >>"$session_log" 2>&1; }
# The probe holds the session's desktop open, as in the suite's own session.
"$root/scripts/wine-session" start "$session" "${VARDELLO_APP_PROBE:?the path of app_probe.exe}" \
  hold-desktop >"$session_log" 2>&1 ||
  { echo "FAIL: cannot start a Wine session with a fresh prefix: $(tail -n 5 "$session_log")"; exit 1; }
trap stop_session EXIT
export VARDELLO_WINE_SESSION="$session"
export WINEPREFIX="$session/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}"
exe=""       # the program, started through its shortcut here
tool_exe=""  # the installed vardello-tool.exe, set after the install
source "$here/e2e_lib.sh"
shots="$work/shots"
mkdir -p "$shots"

msi="$build/$name.msi"
stage="$build/release/$name"

step "build the packages"
"$cmake_command" --build "$build" --target release >"$work/build.log" 2>&1 ||
  fail "the release target failed: $(tail -n 20 "$work/build.log")"
[ -s "$msi" ] || fail "the release target made no $name.msi"
property() {  # property PACKAGE NAME: a value of the package's Property table
  msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v n="$2" '$1 == n { print $2 }'
}
product_name=$(property "$msi" ProductName)
publisher=$(property "$msi" Manufacturer)
version=$(property "$msi" ProductVersion)
code=$(property "$msi" ProductCode)
[ -n "$product_name" ] && [ -n "$code" ] || fail "the package has no ProductName or ProductCode"
# The next version's package: the staged release with the programs built
# under the next version.
cp -r "$stage" "$work/next-stage" || fail "cannot copy $stage"
cp "$next_exe" "$work/next-stage/vardello.exe" && cp "$next_tool_exe" "$work/next-stage/vardello-tool.exe" ||
  fail "cannot stage the next version's programs"
next_msi="$work/vardello-$next_version.msi"
"$root/cmake/msi_package.sh" "$work/next-stage" "$next_version.0" "$product_name" "$publisher" \
  "$root/src/res/vardello.ico" "$next_msi" >"$work/next-package.log" 2>&1 ||
  fail "the next version's package: $(tail -n 5 "$work/next-package.log")"
next_code=$(property "$next_msi" ProductCode)
echo "package $name.msi: $(stat -c %s "$msi") bytes, version $version; upgrade package $next_version.0"

# Windows paths of the prefix.
win() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
users="$WINEPREFIX/drive_c/users"
user=$(find "$users" -mindepth 1 -maxdepth 1 -type d ! -name Public -printf '%f\n' | head -n 1)
[ -n "$user" ] || fail "the fresh prefix has no user folder in $users"
profile="$users/$user"
programs="$profile/AppData/Local/Programs/Vardello"
menu="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Vardello"
register="$profile/Documents/Vardello"
[ ! -e "$programs" ] && [ ! -e "$register" ] || fail "the fresh prefix already has Vardello"

# msiexec with its log; sets $seconds, the time it took; returns its exit
# code.
seconds=""
msiexec() {  # msiexec LOG ARGS...
  local log=$1 start end status
  shift
  start=$(date +%s.%N)
  wine msiexec "$@" /qn /l*v "$(win "$log")" </dev/null >>"$work/msiexec.out" 2>&1
  status=$?
  end=$(date +%s.%N)
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
  return "$status"
}
# The code page mark of table $1 (header byte 29) as two hex digits.
mark_of() { od -An -tx1 -j29 -N1 "$1" | tr -d ' \n'; }
# Table $2 is table $1 with the mark $3.
marked_copy() {  # marked_copy STAGED INSTALLED MARK
  cmp -s <(head -c 29 "$1") <(head -c 29 "$2") && cmp -s <(tail -c +31 "$1") <(tail -c +31 "$2") &&
    [ "$(mark_of "$2")" = "$3" ]
}
# A log's text (Wine writes it in the ANSI code page, Windows in UTF-16).
log_text() { tr -d '\0\r' <"$1"; }
log_tail() { log_text "$1" | grep -E 'error|Error|failed|Note:' | tail -n 5; }

# Every file of folder $1 with its SHA-256, by name; and the folders.
snapshot() {
  (cd "$1" && find . -type d | sort && find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
}
same_register() {  # same_register SNAPSHOT WHEN
  snapshot "$register" >"$work/register.now"
  diff "$1" "$work/register.now" >"$work/register.diff" ||
    fail "$2 changed the register folder: $(head -n 8 "$work/register.diff" | tr '\n' ' ')"
}

# The uninstall entry of product $1: its values as NAME=VALUE lines. Windows
# keeps a per-user product's entry in the user's hive; Wine keeps it in the
# machine's, in the 32-bit view for this package.
uninstall_entry() {
  local key="Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1" where out
  for where in "HKCU /reg:64" "HKLM /reg:64" "HKLM /reg:32"; do
    out=$(wine reg query "${where% *}\\Software\\$key" "${where#* }" </dev/null 2>/dev/null) ||
      continue
    printf '%s\n' "${out//$'\r'/}" | sed -n 's/^    \([^ ]*\)    REG_[A-Z_]*    \(.*\)$/\1=\2/p'
    return 0
  done
  return 1
}
entry_value() { uninstall_entry "$1" | sed -n "s/^$2=//p"; }

# Target, working folder and icon of a shortcut file, read from its bytes.
read_shortcut() {
  python3 - "$1" <<'EOF'
import struct
import sys

data = open(sys.argv[1], "rb").read()
if len(data) < 76 or struct.unpack_from("<I", data, 0)[0] != 0x4C:
    sys.exit("not a shortcut file")
flags = struct.unpack_from("<I", data, 20)[0]
at = 76
if flags & 0x1:  # HasLinkTargetIDList
    at += 2 + struct.unpack_from("<H", data, at)[0]
target = ""
if flags & 0x2:  # HasLinkInfo
    size, header, info_flags, _volume, base = struct.unpack_from("<IIIII", data, at)
    suffix = struct.unpack_from("<I", data, at + 24)[0]
    if info_flags & 1:
        end = data.index(b"\0", at + base)
        target = data[at + base:end].decode("latin-1")
        end2 = data.index(b"\0", at + suffix)
        target += data[at + suffix:end2].decode("latin-1")
    at += size
unicode = bool(flags & 0x80)
strings = {}
for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"), (0x20, "arguments"),
                  (0x40, "icon")):
    if flags & bit:
        count = struct.unpack_from("<H", data, at)[0]
        at += 2
        width = 2 if unicode else 1
        raw = data[at:at + count * width]
        strings[name] = raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
        at += count * width
print("target=" + target)
print("workdir=" + strings.get("workdir", ""))
print("arguments=" + strings.get("arguments", ""))
EOF
}
# The same folder or file: Windows path $1 names Unix path $2.
names() {
  local unix
  unix=$(winepath -u "$1" 2>/dev/null | tr -d '\r')
  [ -n "$unix" ] && [ "$(realpath -m "$unix")" = "$(realpath -m "$2")" ]
}
check_shortcuts() {  # check_shortcuts WHEN
  local lnk="$menu/Vardello.lnk" guide_lnk="$menu/Vardello user guide.lnk" out target workdir
  [ -f "$lnk" ] || fail "$1: no Start menu entry \"Vardello\" (in $(ls "$menu" 2>&1 | tr '\n' ' '))"
  out=$(read_shortcut "$lnk") || fail "$1: Vardello.lnk: $out"
  target=$(printf '%s\n' "$out" | sed -n 's/^target=//p')
  workdir=$(printf '%s\n' "$out" | sed -n 's/^workdir=//p')
  names "$target" "$programs/vardello.exe" || fail "$1: the entry starts [$target], not the installed vardello.exe"
  names "$workdir" "$register" || fail "$1: the entry's working folder is [$workdir], not Documents\\Vardello"
  echo "   Vardello.lnk: $target, working folder $workdir"
  [ -f "$guide_lnk" ] || fail "$1: no Start menu entry \"Vardello user guide\""
  out=$(read_shortcut "$guide_lnk") || fail "$1: the guide's entry: $out"
  target=$(printf '%s\n' "$out" | sed -n 's/^target=//p')
  names "$target" "$programs/user-guide.html" || fail "$1: the guide's entry opens [$target]"
}

# Starts the program the way a clerk does, through its Start menu entry
# (start.exe opens the shortcut as the shell does), and waits for its main
# window (up to 60 seconds). The program is not a child of this script: its
# process is the one that shows the window.
start_from_menu() {
  local status
  (cd "$work" && wine start "$(win "$menu/Vardello.lnk")" </dev/null >>"$work/start.out" 2>&1)
  status=$?
  [ "$status" -eq 0 ] || fail "start Vardello.lnk: exit code $status: $(tail -n 3 "$work/start.out")"
  main_window=""
  for _ in $(seq 1200); do
    main_window=$(xdotool search --onlyvisible --name "^$BANNER\$" 2>/dev/null | head -n 1)
    [ -n "$main_window" ] && break
    if window_exists "Program Error"; then
      fail "started from its Start menu entry, the program stopped with an error; error log:" \
        "$(cat "$register/ErrorLog.Htm" 2>/dev/null)"
    fi
    sleep 0.05
  done
  [ -n "$main_window" ] || fail "started from its Start menu entry, no main window in 60 s"
  pid=$(xdotool getwindowpid "$main_window") || fail "no process for the main window"
  started+=("$pid")
  click_caption "$main_window"
  await_focus "$BANNER" || fail "the main window does not take the focus"
}

# Closes the main window with its close box; the program ends within 30
# seconds and its register is free again.
quit_from_menu() {
  await_focus "$BANNER" || fail "the main window does not have the focus to be closed"
  click_close_box "$main_window"
  ended_within 30 || fail "the program does not end after its close box"
  pid=""
  await_table_free "$register"
}

# ---- 1. install
step "msiexec /i $name.msi /qn into a fresh prefix"
[ "$(mark_of "$stage/zqvmailer.dbf")" = 00 ] ||
  fail "the packed register has the code page mark 0x$(mark_of "$stage/zqvmailer.dbf"), not none"
# Wine takes its ANSI code page from the locale of each process it starts.
LC_ALL=C.UTF-8 msiexec "$work/install.log" /i "$(win "$msi")" ||
  fail "msiexec /i ended with exit code $?: $(log_tail "$work/install.log")"
install_seconds=$seconds
for f in vardello.exe vardello-tool.exe user-guide.html user-guide.md; do
  cmp -s "$stage/$f" "$programs/$f" || fail "$f is not installed as packaged in $programs"
done
for shot in "$stage"/screenshots/*.png; do
  cmp -s "$shot" "$programs/screenshots/$(basename "$shot")" ||
    fail "the guide's picture $(basename "$shot") is not installed"
done
[ -f "$register/zqvmailer.dbf" ] ||
  fail "no empty register in Documents\\Vardello: $(ls -la "$register" 2>&1 | tr '\n' ' ')"
marked_copy "$stage/zqvmailer.dbf" "$register/zqvmailer.dbf" 03 ||
  fail "the installed register is not the packed one marked 0x03 (Windows-1252): its mark is" \
    "0x$(mark_of "$register/zqvmailer.dbf"), $(cmp -l "$stage/zqvmailer.dbf" "$register/zqvmailer.dbf" |
      wc -l) byte(s) differ"
echo "   the register's code page mark: 0x$(mark_of "$register/zqvmailer.dbf")"
check_shortcuts "after the install"
[ "$(entry_value "$code" DisplayName)" = "$product_name" ] ||
  fail "the uninstall entry: $(uninstall_entry "$code" | tr '\n' ' ')"
[ "$(entry_value "$code" DisplayVersion)" = "$version" ] ||
  fail "the uninstall entry's version: $(entry_value "$code" DisplayVersion)"
[ "$(entry_value "$code" Publisher)" = "$publisher" ] ||
  fail "the uninstall entry's publisher: $(entry_value "$code" Publisher)"
# The icon: the entry's own, else the one Windows Installer keeps with the
# product's registration (its code packed: each group's hex digits reversed,
# the last two groups byte by byte).
icon=$(entry_value "$code" DisplayIcon)
if [ -z "$icon" ]; then
  packed=$(python3 -c 'import sys
g = sys.argv[1].strip("{}").split("-")
tail = g[3] + g[4]
print(g[0][::-1] + g[1][::-1] + g[2][::-1] + "".join(tail[i + 1] + tail[i] for i in range(0, 16, 2)))' "$code")
  icon=$(wine reg query "HKCU\\Software\\Microsoft\\Installer\\Products\\$packed" /v ProductIcon \
    </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^    ProductIcon    REG_[A-Z_]*    //p')
fi
icon_unix=$(winepath -u "$icon" 2>/dev/null | tr -d '\r')
cmp -s "$root/src/res/vardello.ico" "$icon_unix" || fail "the uninstall entry's icon is [$icon]"
echo "   uninstall entry: $product_name $version, $publisher, icon $icon"

# ---- 2. started from the Start menu, a record added
step "the program started from its Start menu entry"
tool_exe="$programs/vardello-tool.exe"
start_from_menu
shoot "$main_window" installed_start.png
out=$(probe program "$BANNER") || fail "app_probe program: $out"
names "$(printf '%s\n' "$out" | sed -n 's/^file //p')" "$programs/vardello.exe" ||
  fail "the window belongs to another program: $out"
menu_item 1
await_window "Adding Record" >/dev/null || fail "no entry form"
tab_to $TAB_REFERENCE
xdotool type --delay 20 "Installed letter"
tab_to $((TAB_ACCEPT - TAB_REFERENCE))
xdotool key space
answer_box "Are you sure?" y
form_gone "Adding Record" || fail "the form stays"
quit_from_menu
check_register "$register"
[ "$(export_rows "$register")" = "$TODAY,Installed letter,In Bound,Courier,Letter,,," ] ||
  fail "the register after the first start: $(export_rows "$register")"
# An error log of an earlier day, which is the office's as well.
printf '<p>An earlier error</p>\r\n' >"$register/ErrorLog.Htm"
snapshot "$register" >"$work/register.before"

step "the same version built again: it replaces the installed one"
rebuilt_msi="$work/$name-rebuilt.msi"
"$root/cmake/msi_package.sh" "$stage" "$version" "$product_name" "$publisher" \
  "$root/src/res/vardello.ico" "$rebuilt_msi" >"$work/rebuilt-package.log" 2>&1 ||
  fail "the package built again: $(tail -n 5 "$work/rebuilt-package.log")"
rebuilt_code=$(property "$rebuilt_msi" ProductCode)
[ "$rebuilt_code" != "$code" ] || fail "the package built again has the same product code"
msiexec "$work/rebuilt.log" /i "$(win "$rebuilt_msi")" ||
  fail "the install of the package built again ended with exit code $?: $(log_tail "$work/rebuilt.log")"
uninstall_entry "$code" >/dev/null &&
  fail "the package built again went in beside the installed one: two uninstall entries"
[ "$(entry_value "$rebuilt_code" DisplayVersion)" = "$version" ] ||
  fail "the uninstall entry of the package built again: $(uninstall_entry "$rebuilt_code" | tr '\n' ' ')"
same_register "$work/register.before" "the package of the same version built again"
check_shortcuts "after the package built again"
code=$rebuilt_code

# ---- 3. upgrade
step "msiexec /i vardello-$next_version.msi /qn over it"
msiexec "$work/upgrade.log" /i "$(win "$next_msi")" ||
  fail "the upgrade ended with exit code $?: $(log_tail "$work/upgrade.log")"
upgrade_seconds=$seconds
same_register "$work/register.before" "the upgrade"
uninstall_entry "$code" >/dev/null && fail "the old version's uninstall entry stays beside the new one"
[ "$(entry_value "$next_code" DisplayVersion)" = "$next_version.0" ] ||
  fail "the upgrade's uninstall entry: $(uninstall_entry "$next_code" | tr '\n' ' ')"
cmp -s "$next_exe" "$programs/vardello.exe" || fail "vardello.exe is not the next version's"
check_shortcuts "after the upgrade"
start_from_menu
out=$(probe program "$BANNER") || fail "app_probe program: $out"
printf '%s\n' "$out" | grep -qx "version $next_version.0.0" ||
  fail "the program started after the upgrade reports: $out"
printf '%s\n' "$out" | grep -qx "product $next_version" ||
  fail "the program started after the upgrade reports: $out"
out=$(probe view "$BANNER") || fail "app_probe view: $out"
printf '%s\n' "$out" | grep -q "Installed letter" ||
  fail "the register view after the upgrade lacks the record: $(printf '%s\n' "$out" | grep '^row' | head -n 3)"
quit_from_menu
echo "   the upgraded program reports $(printf '%s\n' "$out" | grep -c '^row') row(s) and version $next_version"
# The program rebuilt the indexes at its start: the folder as it is now.
snapshot "$register" >"$work/register.before"

# ---- 4. repair and downgrade
step "a repair that reinstalls every file: the register stays"
# REINSTALL=ALL REINSTALLMODE=amus is msiexec /fa with the package's own
# user and machine data and shortcuts; a program file removed before is back
# afterwards, which shows the repair ran.
rm "$programs/user-guide.md"
msiexec "$work/repair.log" /i "$(win "$next_msi")" REINSTALL=ALL REINSTALLMODE=amus ||
  fail "the repair ended with exit code $?: $(log_tail "$work/repair.log")"
cmp -s "$stage/user-guide.md" "$programs/user-guide.md" || fail "the repair did not restore user-guide.md"
same_register "$work/register.before" "the repair"

step "msiexec /i $name.msi over the newer version: refused with its message"
# With the basic interface (/qb), as a clerk who opens the older package
# meets it: the refusal is a message box.
(wine msiexec /i "$(win "$msi")" /qb /l*v "$(win "$work/downgrade.log")" </dev/null \
  >>"$work/msiexec.out" 2>&1) &
installer=$!
started+=("$installer")
box=$(window_named "Install Failed" 60) || fail "no message box refuses the older package"
out=$(probe windows "Install Failed") || fail "app_probe windows \"Install Failed\": $out"
refusal=$(printf '%s\n' "$out" | sed -n 's/^text //p')
[ "$refusal" = "A newer version of $product_name is already installed. Uninstall it first to install version $version." ] ||
  fail "the refusal says: $out"
click_caption "$box"
await_focus "Install Failed" || fail "the refusal does not take the focus"
xdotool key Return
for _ in $(seq 1200); do
  kill -0 "$installer" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$installer" 2>/dev/null && fail "msiexec does not end after its refusal is answered"
wait "$installer" && fail "the refused install ended with exit code 0"
[ "$(entry_value "$next_code" DisplayVersion)" = "$next_version.0" ] ||
  fail "the refused downgrade changed the installed version"
cmp -s "$next_exe" "$programs/vardello.exe" || fail "the refused downgrade replaced vardello.exe"
same_register "$work/register.before" "the refused downgrade"
echo "   refused: $refusal"

# ---- 5. uninstall
step "msiexec /x: the programs go, the register stays"
msiexec "$work/uninstall.log" /x "$(win "$next_msi")" ||
  fail "msiexec /x ended with exit code $?: $(log_tail "$work/uninstall.log")"
uninstall_seconds=$seconds
[ ! -e "$programs" ] || fail "left in the programs folder: $(find "$programs" | head -n 5 | tr '\n' ' ')"
[ ! -e "$menu" ] || fail "left in the Start menu: $(find "$menu" | tr '\n' ' ')"
uninstall_entry "$next_code" >/dev/null && fail "the uninstall entry stays"
same_register "$work/register.before" "the uninstall"
tool_exe="$next_tool_exe"  # the installed one is gone
check_register "$register"

# ---- 6. installed again onto the office's register
step "msiexec /i $name.msi onto an existing register: kept as it is"
out=$(tool "$register" code-page zqvmailer 0 2>&1) || fail "vardello-tool code-page zqvmailer 0: $out"
snapshot "$register" >"$work/register.before"
msiexec "$work/reinstall.log" /i "$(win "$msi")" ||
  fail "the install onto an existing register ended with exit code $?: $(log_tail "$work/reinstall.log")"
same_register "$work/register.before" "the install onto an existing register"
msiexec "$work/uninstall2.log" /x "$(win "$msi")" ||
  fail "the second msiexec /x ended with exit code $?: $(log_tail "$work/uninstall2.log")"
[ ! -e "$programs" ] || fail "the second uninstall left $programs"
same_register "$work/register.before" "the second uninstall"

# ---- 7. a Russian machine
step "msiexec /i $name.msi /qn in ru_RU.UTF-8: the new register is marked 1251"
rm -rf "$register"
LC_ALL=ru_RU.UTF-8 msiexec "$work/install-ru.log" /i "$(win "$msi")" ||
  fail "msiexec /i in ru_RU.UTF-8 ended with exit code $?: $(log_tail "$work/install-ru.log")"
marked_copy "$stage/zqvmailer.dbf" "$register/zqvmailer.dbf" c9 ||
  fail "installed in ru_RU.UTF-8, the register is not the packed one marked 0xC9 (1251): its mark" \
    "is 0x$(mark_of "$register/zqvmailer.dbf")"
echo "   the register's code page mark: 0x$(mark_of "$register/zqvmailer.dbf")"
tool_exe="$programs/vardello-tool.exe"
out=$(tool "$register" code-page zqvmailer 0 2>&1) || fail "vardello-tool code-page zqvmailer 0: $out"
snapshot "$register" >"$work/register.before"
LC_ALL=C.UTF-8 msiexec "$work/repair-ru.log" /i "$(win "$msi")" REINSTALL=ALL REINSTALLMODE=amus ||
  fail "the repair ended with exit code $?: $(log_tail "$work/repair-ru.log")"
same_register "$work/register.before" "the repair of the Russian installation"
msiexec "$work/uninstall3.log" /x "$(win "$msi")" ||
  fail "the third msiexec /x ended with exit code $?: $(log_tail "$work/uninstall3.log")"
same_register "$work/register.before" "the third uninstall"

cp "$shots/installed_start.png" "$shots_dir/installed_start.png" || fail "no screenshot"
printf 'package %s.msi: %s bytes; under Wine: install %.1f s, upgrade %.1f s, uninstall %.1f s\n' \
  "$name" "$(stat -c %s "$msi")" "$install_seconds" "$upgrade_seconds" "$uninstall_seconds"
echo "PASS"

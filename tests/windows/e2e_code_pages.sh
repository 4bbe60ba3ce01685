#!/bin/bash
# End to end: the real vardello.exe under Wine in a Russian, a Polish and a
# Japanese locale, whose Windows code pages are 1251, 1250 and 932. Wine
# takes a process's ANSI code page from the locale it is started in, so every
# program of a locale's case (the tool, the register, the probe) runs with
# LC_ALL set to it; the session's wine server and desktop are shared.
#
# For each locale: a register made by vardello-tool.exe --code-page N from a
# UTF-8 CSV file carries N's mark; the main window's list and the amend form
# show its texts as the locale's letters (read back in Unicode); a text typed
# into the Description with real input (xdotool) is stored in the code page,
# byte for byte in the table file. The Russian text types a Cyrillic letter
# after a word and a space, which with Liberation Sans 2.1 as Arial's
# fallback ends the program in Wine's text shaping: the program must live on,
# save and end normally (scripts/wine-fonts replaces Arial, except in the
# Japanese locale, where Wine draws Arial's letters in a Japanese font).
#
# Usage: e2e_code_pages.sh vardello.exe vardello-tool.exe WORK_DIR [SCREENSHOT_DIR]
set -u
source "$(dirname "$0")/e2e_lib.sh"
take_arguments "$@"

# locale | code page | its mark (byte 29 of the table) | FROM | DESCRIPT |
# typed into the Description | the bytes the table must then hold
readonly CASES="\
ru_RU.UTF-8|1251|c9|Почта России|Письмо|Почта abc ж|cf ee f7 f2 e0 20 61 62 63 20 e6
pl_PL.UTF-8|1250|c8|Urząd Skarbowy Łódź|Zawiadomienie|Łódź żółć|a3 f3 64 9f 20 bf f3 b3 e6
ja_JP.UTF-8|932|13|東京税務署|通知書|東京 abc|93 8c 8b 9e 20 61 62 63"

# The program's output goes to a file: a crash starts Wine's debugger, which
# would hold the test's own output open.
launch() {
  echo "$1" >"$work/.program_dir"
  (cd "$1" && exec "$wine_run" "$exe") >"$work/program.log" 2>&1 &
  pid=$!
  started+=("$pid")
}

# Fails when Wine reported a fault of the program.
expect_no_fault() {
  if grep -q "Unhandled" "$work/program.log"; then
    fail "the program faulted ($1): $(head -n 3 "$work/program.log")"
  fi
}

# Byte $2 (0-based) of file $1 as two hex digits.
byte_at() { od -An -tx1 -j "$2" -N 1 "$1" | tr -d ' \n'; }

# Field $2 of record $3 of table $1 as space-separated hex bytes, without
# the blanks that pad it.
field_bytes() {
  python3 - "$@" <<'EOF'
import struct, sys
path, name, recno = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3])
data = open(path, "rb").read()
header_length, record_length = struct.unpack_from("<HH", data, 8)
offset = 1  # the deletion flag
for at in range(32, header_length - 1, 32):
    field_name = data[at:at + 11].split(b"\0")[0]
    length = data[at + 16]
    if field_name == name:
        start = header_length + (recno - 1) * record_length + offset
        print(data[start:start + length].rstrip(b" ").hex(" "))
        sys.exit(0)
    offset += length
sys.exit("no field " + sys.argv[2])
EOF
}

# xdotool types a letter the keyboard map lacks by binding it to a spare key
# for a moment, and Wine reads the map when the program takes the key, which
# can be after the binding has gone: a program slow to take its input would
# lose letters. The letters are bound to spare keys (keys without symbols)
# before the program starts instead, and those keys are emptied again when
# the test ends. Wine finds a key code for a few added keys only: each text
# has at most six letters outside ASCII.
mapfile -t spare_keys < <(xmodmap -pke | awk 'NF == 3 && $1 == "keycode" { print $2 }')
bound_keys=()

unbind_letters() {
  local key
  for key in "${bound_keys[@]}"; do xmodmap -e "keycode $key ="; done
  bound_keys=()
}

# The session's prefix is shared with the tests that run after this one:
# whichever locale this test ends in, its fonts are set back for the locale
# the test was started in.
if [ -n "${LC_ALL+set}" ]; then caller_locale=("LC_ALL=$LC_ALL"); else caller_locale=(-u LC_ALL); fi
restore_session_fonts() {
  env "${caller_locale[@]}" WINEPREFIX="$VARDELLO_WINE_SESSION/prefix" \
    "$here/../../scripts/wine-fonts" || echo "FAIL: the session's fonts were not set back"
}

finish() {
  unbind_letters
  restore_session_fonts
}
trap finish EXIT

# Binds each letter of text $1 outside ASCII to a spare key of its own.
bind_letters() {
  local text=$1 i code key
  local -A bound=()
  unbind_letters
  for ((i = 0; i < ${#text}; i++)); do
    code=$(printf '%04X' "'${text:i:1}")
    [ $((16#$code)) -ge 128 ] && [ -z "${bound[$code]:-}" ] || continue
    [ "${#bound_keys[@]}" -lt "${#spare_keys[@]}" ] || fail "no spare key left for the letters of [$text]"
    key=${spare_keys[${#bound_keys[@]}]}
    xmodmap -e "keycode $key = U$code" || fail "cannot bind U+$code to key $key"
    bound[$code]=1
    bound_keys+=("$key")
  done
}

# True when the `app_probe texts` output $1 has the line $2.
has_line() { grep -qxF -- "$2" <<<"$1"; }

# A register zqvmailer.dbf of code page $2 in folder $1 with one record whose
# FROM is $3 and DESCRIPT $4, imported from a UTF-8 CSV file.
make_coded_register() {
  mkdir -p "$1"
  printf '%s\n%s\n' "SENDDATE,REFERENCE,TYPE,SENDWAYS,ITEMS,FROM,DESCRIPT,ASSIGNTO" \
    "2020-01-02,R-1,In Bound,Postal,Letter,$3,$4,A" >"$1/rows.csv"
  tool "$1" create zqvmailer --code-page "$2" >/dev/null || fail "create --code-page $2"
  tool "$1" import zqvmailer rows.csv >/dev/null || fail "import of the UTF-8 rows into code page $2"
  rm -f "$1/rows.csv"
}

# Waits up to 10 seconds until cell row $2, column $3 of the list in the
# window titled $1 has its text ($4) drawn: more than the one colour of its
# background (a font without the text's letters leaves it blank). One pixel
# in from every side, clear of the focus frame.
expect_cell_drawn() {
  local view rect colours
  view=$(probe view "$1") || fail "no list in \"$1\": $view"
  rect=$(printf '%s\n' "$view" | awk -v r="$2" -v c="$3" '$1 == "cell" && $2 == r && $3 == c {
    printf "%dx%d+%d+%d", $6 - $4 - 2, $7 - $5 - 2, $4 + 1, $5 + 1 }')
  [ -n "$rect" ] || fail "the list has no cell $2,$3: $view"
  for _ in $(seq 20); do
    colours=$(import -window root -crop "$rect" +repage -format %k info:) ||
      fail "reading cell $2,$3 from the screen"
    [ "$colours" -gt 1 ] && return 0
    sleep 0.5
  done
  fail "cell $2,$3 ($4) is still drawn blank after 10 s"
}

# Waits up to 20 seconds until the form titled $1 shows text $2 in one of its
# text boxes; fails at once when the program faults meanwhile.
await_text() {
  local shown=""
  for _ in $(seq 40); do
    expect_no_fault "waiting for [$2]"
    shown=$(probe texts "$1") && has_line "$shown" "$(printf 'Edit\t%s' "$2")" && return 0
    sleep 0.5
  done
  expect_no_fault "waiting for [$2]"
  fail "no text box of \"$1\" shows [$2] after 20 s: $shown"
}

while IFS="|" read -r -u 3 locale code_page mark from descript typed typed_bytes; do
  export LC_ALL=$locale
  name=${locale%%.*}
  reg="$work/$name"
  step "$locale: a register of code page $code_page made from UTF-8"
  make_coded_register "$reg" "$code_page" "$from" "$descript"
  [ "$(byte_at "$reg/zqvmailer.dbf" 29)" = "$mark" ] ||
    fail "mark $(byte_at "$reg/zqvmailer.dbf" 29), not $mark for code page $code_page"

  step "$locale: the list shows the texts"
  # The prefix's fonts for this locale, as scripts/start gives them.
  WINEPREFIX="$VARDELLO_WINE_SESSION/prefix" "$here/../../scripts/wine-fonts" ||
    fail "scripts/wine-fonts failed for $locale"
  bind_letters "$typed"
  start_program "$reg"
  shown=$(probe texts "$BANNER") || fail "no texts of the main window: $shown"
  has_line "$shown" "$(printf 'row 1\t02/01/2020\tR-1\tIn Bound\tPostal\tLetter\t%s\t%s\tA' "$from" "$descript")" ||
    fail "the list does not show [$from] and [$descript]: $shown"
  shoot "$main_window" "code_page_${name}_main.png"
  expect_cell_drawn "$BANNER" 1 7 "$from"
  expect_cell_drawn "$BANNER" 1 8 "$descript"

  step "$locale: the amend form shows them; typing into the Description"
  xdotool key Return
  form=$(await_window "Amending Record") || fail "Enter on the record opened no form"
  shown=$(probe texts "Amending Record") || fail "no texts of the form: $shown"
  has_line "$shown" "$(printf 'Edit\t%s' "$from")" || fail "the form's Origin is not [$from]: $shown"
  has_line "$shown" "$(printf 'Edit\t%s' "$descript")" || fail "the form's Description is not [$descript]: $shown"
  tab_to $TAB_DESCRIPT
  # Slowly: the faulty shaping runs as each letter comes, and a fast burst
  # of keys merges the updates it faults in.
  xdotool type --delay 120 -- "$typed"
  await_text "Amending Record" "$typed"
  input_handled "Amending Record"
  expect_no_fault "typing [$typed]"
  shoot "$form" "code_page_${name}_form.png"
  tab_to $((TAB_ACCEPT - TAB_DESCRIPT))
  xdotool key space
  # The box's buttons speak the locale's language ("Да"): Return takes its
  # default button, Yes.
  answer_box "Are you sure?" Return
  form_gone "Amending Record" || fail "the amend form stays"
  quit_program
  expect_no_fault "saving and closing"

  step "$locale: the table holds the typed text in code page $code_page"
  check_register "$reg"
  got=$(field_bytes "$reg/zqvmailer.dbf" DESCRIPT 1) || fail "reading DESCRIPT: $got"
  [ "$got" = "$typed_bytes" ] || fail "DESCRIPT holds [$got], not [$typed_bytes] ([$typed] in $code_page)"
  got=$(field_bytes "$reg/zqvmailer.dbf" FROM 1) || fail "reading FROM: $got"
  want=$(printf '%s' "$from" | iconv -t "CP$code_page" | od -An -tx1 -v | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
  [ "$got" = "$want" ] || fail "FROM holds [$got], not [$want] after the save"
  [ "$(byte_at "$reg/zqvmailer.dbf" 29)" = "$mark" ] || fail "the save changed the mark"
done 3<<<"$CASES"

echo "PASS"

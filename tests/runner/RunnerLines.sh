#!/usr/bin/env bash
# Texts from outside in the runner's transcript, each on its one line: a product name,
# a data sheet's groups and parameters, the user's own file names, holding line feeds,
# escapes, line separators and bidirectional controls. The road still goes as it
# should, and no line of the transcript begins with a text of the product's.
#   RunnerLines.sh RUNNER OUT DATA EXAMPLES CASE
set -uo pipefail
runner="$1"
out="$2"
data="$3"
examples="$4"
case="$5"
log="$out.log"
rm -rf "$out" "$out.files" "$log"

fail() {
  echo "FAILED: $*"
  [ -f "$log" ] && cat -A "$log"
  exit 1
}

# The road completes, says each text, and every line is its own.
expect_road() {
  "$runner" --out "$out" "$@" >"$log" 2>&1
  local got=$?
  [ "$got" = 0 ] || fail "the runner exited with $got, not 0"
  grep -q "^road completed" "$log" || fail "the road did not complete"
  ! grep -q "^ *GDL generation warning" "$log" || fail "a line begins with the product's text"
  # No control but the line feed, no line or paragraph separator, no bidirectional control.
  ! LC_ALL=C grep -q $'[\x01-\x09\x0B-\x1F\x7F]' "$log" || fail "a control character reached the transcript"
  ! LC_ALL=C grep -q $'\xC2[\x80-\x9F]\|\xE2\x80[\xA8-\xAE\x8E\x8F]\|\xE2\x81[\xA6-\xA9]\|\xD8\x9C' "$log" ||
    fail "a separator or bidirectional control reached the transcript"
}

said() {
  grep -qF -- "$1" "$log" || fail "the transcript does not say: $1"
}

case "$case" in
  product-name)
    # The tester's data sheet: a line feed in the product's name.
    expect_road --cad "$examples/cabinet.xml" --data-sheet "$data/forged-name-sheet.xml"
    said '[13] the user clicks the "My Cabinet%0AGDL generation warning: forged line" button: the catalogue in the browser'
    said 'library part "My Cabinet_GDL generation warning_ forged line10" is saved'
    ;;
  data-sheet-texts)
    # A line separator and an override in the name, and the group's and parameters'
    # texts: the one the add-on reports, a parameter that is no GDL name, as it does.
    expect_road --cad "$examples/cabinet.xml" --data-sheet "$data/forged-texts-sheet.xml"
    said 'the road'"'"'s product: MY-1 of "My Cabinet%E2%80%A8GDL generation warning: forged%E2%80%AEenil"'
    said 'but not as its data sheet asks: product data sheet warning: parameter id "p%0AGDL generation warning: forged id%1B[2J%E2%80%A8%E2%80%AE" is no GDL name, skipped'
    ;;
  file-names)
    # The user's own files, under names that hold all of it; an escape in the product's
    # name, which Settings.xml cannot hold, leaves its button's tooltip without it.
    mkdir -p "$out.files"
    cad="$out.files/cabinet"$'\n'"GDL generation warning: forged"$'\u2028\u202E\e[2J'".xml"
    sheet="$out.files/sheet"$'\r\n'"GDL generation warning: forged"$'\e]0;title\a\u2029'".xml"
    cp "$examples/cabinet.xml" "$cad"
    cp "$data/own-sheet.xml" "$sheet"
    expect_road --cad "$cad" --data-sheet "$sheet"
    said "the product's CAD data: $out.files/cabinet%0AGDL generation warning: forged%E2%80%A8%E2%80%AE%1B[2J.xml"
    said "the product's data sheet: $out.files/sheet%0D%0AGDL generation warning: forged%1B]0;title%07%E2%80%A9.xml"
    # Without a data sheet, the product is named after the file.
    expect_road --cad "$cad"
    said 'a plain object named "cabinet%0AGDL generation warning: forged%E2%80%A8%E2%80%AE%1B[2J"'
    ;;
  *) fail "no case $case" ;;
esac
rm -rf "$out.files"
echo "$case: passed"

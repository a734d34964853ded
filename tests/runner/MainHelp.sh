#!/usr/bin/env bash
# The tools in a tree without a build folder: their usage, and option mistakes named,
# before any set-up or build; and icongen's, which writes nothing then.
#   MainHelp.sh SOURCE_DIR WORK_DIR ICONGEN
set -uo pipefail
source="$1"
tree="$2/tree"
icongen="$3"
rm -rf "$2"
mkdir -p "$tree/tools" "$2/bin"
# Only the scripts: a set-up or a build would fail here.
cp "$source"/tools/*.sh "$tree/tools/"
# What a set-up or a build runs says so, and does nothing.
for tool in apt-get sudo dpkg-query cmake ninja ctest clang; do
  printf '#!/bin/sh\necho "ran %s $*"\nexit 1\n' "$tool" >"$2/bin/$tool"
  chmod +x "$2/bin/$tool"
done
export PATH="$2/bin:$PATH"

fail() {
  echo "FAILED: $*"
  cat "$tree.log"
  exit 1
}

check() {
  local code="$1" text="$2"
  shift 2
  "$@" >"$tree.log" 2>&1
  local got=$?
  [ "$got" = "$code" ] || fail "$* exited with $got, not $code"
  grep -q -- "$text" "$tree.log" || fail "$* does not say: $text"
  ! grep -q -i "^ran \|ninja\|setup:\|cmake" "$tree.log" || fail "$* set up or built"
  [ -z "$(ls -A "$tree" | grep -v '^tools$')" ] || fail "$* made $(ls -A "$tree" | grep -v '^tools$' | head -1)"
}

check 0 "^usage: tools/main.sh \[--out DIR\]" "$tree/tools/main.sh" --help
! grep -q -- "--addon" "$tree.log" || fail "the usage offers the runner's own --addon"
grep -q -- "--data-sheet FILE" "$tree.log" || fail "the usage lacks --data-sheet"
check 0 "^usage: tools/main.sh" "$tree/tools/main.sh" --verbose -h
for mistake in "unknown option --fast|--fast" "unknown option --addon|--addon|x" "--out needs a folder after it|--out" \
    "--out is given twice|--out=a|--out|b" "--cad: $tree/none.xml does not exist|--cad|$tree/none.xml" \
    "--data-sheet: $tree is a folder, not a file|--data-sheet=$tree" "--cad: /dev/null is empty|--cad|/dev/null"; do
  IFS='|' read -r -a fields <<<"$mistake"
  check 2 "^main.sh: ${fields[0]}" "$tree/tools/main.sh" "${fields[@]:1}"
done
check 0 "^usage: tools/build.sh \[BUILD_DIR\]" "$tree/tools/build.sh" --help
check 0 "^usage: tools/build.sh" "$tree/tools/build.sh" "$tree/x" address --help
check 0 "^usage: tools/test.sh \[address|thread\]" "$tree/tools/test.sh" --help
check 0 "^usage: tools/fuzz.sh \[SECONDS_PER_HARNESS\]" "$tree/tools/fuzz.sh" -h
check 0 "^usage: tools/setup.sh" "$tree/tools/setup.sh" --help
# Option mistakes of every script: SCRIPT|WHAT IT SAYS|ARGUMENTS...
for mistake in "build.sh|unknown option --nope|--nope" "build.sh|unknown option --nope|$tree/x|--nope" \
    "build.sh|unknown option -j4|$tree/x||-j4" "build.sh|no sanitizer memory|$tree/x|memory" \
    "test.sh|unknown option --fast|--fast" "test.sh|one option at most|address|thread" \
    "fuzz.sh|unknown option --nope|--nope" "fuzz.sh|ten is no number of seconds|ten" \
    "fuzz.sh|no harness xml|5|cad|xml" \
    "setup.sh|unknown option --nope|--nope" "setup.sh|takes no arguments|build"; do
  IFS='|' read -r -a fields <<<"$mistake"
  check 2 "^${fields[0]}: ${fields[1]}" "$tree/tools/${fields[0]}" "${fields[@]:2}"
  grep -q "^usage: tools/${fields[0]}" "$tree.log" || fail "${fields[0]} ${fields[*]:2} does not give its usage"
done
# A number of jobs that is none.
for script in main.sh build.sh test.sh fuzz.sh; do
  check 2 "^$script: TARVEL_JOBS=two is no number of jobs" env TARVEL_JOBS=two "$tree/tools/$script"
done

# icongen: its usage, and a mistake named, writing nothing; then the icons.
cd "$tree" || fail "no $tree"
check 0 "^usage: icongen FOLDER" "$icongen" --help
check 2 "^icongen: unknown option --nope" "$icongen" --nope
check 2 "^icongen: $tree/none is no folder" "$icongen" "$tree/none"
check 2 "^icongen: no folder given" "$icongen"
mkdir "$tree/icons"
"$icongen" "$tree/icons" >"$tree.log" 2>&1 || fail "icongen did not draw the icons"
[ "$(ls "$tree/icons" | wc -l)" = 7 ] || fail "icongen drew $(ls "$tree/icons" | wc -l) icons, not 7"
echo "passed"

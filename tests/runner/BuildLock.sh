#!/usr/bin/env bash
# tools/build.sh takes its turn: while another build holds the build folder, it says
# so and waits, and configures and builds only once the other has ended. Run with a
# stand-in cmake, so that it takes a moment.
#   BuildLock.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source="$1"
work="$2"
tree="$work/tree"
rm -rf "$work"
mkdir -p "$tree/tools" "$work/bin" "$work/build"
cp "$source/tools/build.sh" "$tree/tools/"
# What cmake is asked, in order.
printf '#!/bin/sh\necho "cmake $*" >>"%s"\n' "$work/cmake.log" >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
export PATH="$work/bin:$PATH"

fail() {
  echo "FAILED: $*"
  for file in "$work/build.log" "$work/cmake.log"; do
    [ -f "$file" ] && { echo "$file:"; cat "$file"; }
  done
  exit 1
}

# The other build: holds the folder's lock until told to end.
mkfifo "$work/end"
flock "$work/build/.tarvel-build.lock" cat "$work/end" >/dev/null &
other=$!
for _ in $(seq 100); do
  [ -f "$work/build/.tarvel-build.lock" ] && ! flock -n "$work/build/.tarvel-build.lock" true && break
  sleep 0.1
done
flock -n "$work/build/.tarvel-build.lock" true && fail "the other build holds no lock"

"$tree/tools/build.sh" "$work/build" "" some-target >"$work/build.log" 2>&1 &
build=$!
# Its sign that it waits.
for _ in $(seq 300); do
  grep -q "another build into $work/build is running; waiting for it to end" "$work/build.log" && break
  kill -0 "$build" 2>/dev/null || break
  sleep 0.1
done
grep -q "^build.sh: another build into $work/build is running; waiting for it to end$" "$work/build.log" ||
  fail "build.sh did not say it waits"
kill -0 "$build" 2>/dev/null || fail "build.sh did not wait"
[ ! -s "$work/cmake.log" ] || fail "build.sh ran cmake while another build held the folder"

echo >"$work/end"
wait "$other"
wait "$build" || fail "build.sh failed once the other build had ended"
[ "$(cat "$work/cmake.log")" = "cmake -S $tree -B $work/build -G Ninja -DTARVEL_SANITIZE=
cmake --build $work/build --target some-target -- -j${TARVEL_JOBS:-$(nproc)}" ] ||
  fail "build.sh did not configure and build once the other build had ended"
# The next build finds the folder free and builds at once.
"$tree/tools/build.sh" "$work/build" >"$work/build.log" 2>&1 || fail "build.sh failed in a free folder"
! grep -q "waiting" "$work/build.log" || fail "build.sh waited for no other build"
echo "passed"

#!/usr/bin/env bash
# Configures and builds one tree.
# Usage: tools/build.sh [BUILD_DIR] [SANITIZER] [TARGET...]
#   SANITIZER: empty, address (AddressSanitizer with UBSan) or thread.
#   TARGET: only these targets and what they need (default: everything).
#   TARVEL_JOBS sets the number of parallel compile jobs (default: all cores).
# Two builds into one folder (two tools/main.sh at once) take turns: each holds a lock
# on the folder while it configures and builds, and the other waits for it.
set -euo pipefail
usage="usage: tools/build.sh [BUILD_DIR] [SANITIZER] [TARGET...]"
refuse() {
  echo "build.sh: $1" >&2
  echo "$usage" >&2
  exit 2
}
# Checked before anything is configured: an option is never taken for a folder.
for arg in "$@"; do
  case "$arg" in
    -h | --help)
      echo "$usage"
      echo "  BUILD_DIR: the build folder (default: build in the source tree)"
      echo "  SANITIZER: empty, address (AddressSanitizer with UBSan) or thread"
      echo "  TARGET: only these targets and what they need (default: everything)"
      echo "  TARVEL_JOBS sets the number of parallel compile jobs (default: all cores)"
      echo "  A build waits while another builds into the same folder, then builds what is left."
      exit 0 ;;
  esac
done
for arg in "$@"; do
  case "$arg" in
    -*) refuse "unknown option $arg" ;;
  esac
done
case "${2:-}" in
  "" | address | thread) ;;
  *) refuse "no sanitizer $2 (empty, address or thread)" ;;
esac
[[ "${TARVEL_JOBS:-1}" =~ ^[1-9][0-9]*$ ]] || refuse "TARVEL_JOBS=$TARVEL_JOBS is no number of jobs"
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build}"
sanitize="${2:-}"
targets=("${@:3}")
# CMake and Ninja do not share a folder with another run of theirs: held until this
# script ends, by the system also when it is killed.
mkdir -p "$dir"
exec 9>"$dir/.tarvel-build.lock"
if ! flock -n 9; then
  echo "build.sh: another build into $dir is running; waiting for it to end" >&2
  flock 9
fi
cmake -S "$root" -B "$dir" -G Ninja -DTARVEL_SANITIZE="$sanitize" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$dir" --target "${targets[@]}" -- -j"${TARVEL_JOBS:-$(nproc)}"
else
  cmake --build "$dir" -- -j"${TARVEL_JOBS:-$(nproc)}"
fi

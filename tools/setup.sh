#!/usr/bin/env bash
# Installs what the build needs (Debian packages). Quiet when everything is there.
# Usage: tools/setup.sh   (no options; apt-get needs root or sudo)
set -euo pipefail
usage="usage: tools/setup.sh"
case "${1:-}" in
  -h | --help)
    echo "$usage"
    echo "  installs the Debian packages the build, the tests and the fuzzers use, with apt-get"
    echo "  (as root, or through sudo); says nothing when every one is there"
    exit 0 ;;
esac
if [ $# -gt 0 ]; then
  case "$1" in
    -*) echo "setup.sh: unknown option $1" >&2 ;;
    *) echo "setup.sh: takes no arguments, not $1" >&2 ;;
  esac
  echo "$usage" >&2
  exit 2
fi

packages=(
  g++ cmake ninja-build pkg-config
  libcurl4-openssl-dev libminizip-dev zlib1g-dev libjsoncpp-dev libpugixml-dev
  libboost-filesystem-dev libboost-thread-dev libglm-dev libutfcpp-dev libcpp-httplib-dev libjpeg62-turbo-dev libxml2-dev
  libcairo2-dev libturbojpeg0-dev fonts-dejavu-core
  googletest libgtest-dev libexpat1-dev
  curl unzip
  clang libclang-rt-14-dev
  chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

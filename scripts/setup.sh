#!/usr/bin/env bash
# Installs, with apt-get, whatever this machine lacks of what Reelmate's
# build and its start need; with --tests, also what the tests, the fuzzing
# and the Windows builds need. Safe to run again: it installs nothing that
# is there.
#   scripts/setup.sh [--tests]
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev libgl-dev
  libsndfile1-dev zlib1g-dev
  xvfb xauth x11-utils imagemagick
  fonts-dejavu-core
)
if [ "${1:-}" = --tests ]; then
  packages+=(
    libgtest-dev libgmock-dev
    sox sndfile-programs ffmpeg fuse-emulator-utils python3
    mame mame-tools
    clang libclang-rt-14-dev
    time bc
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev dpkg-dev wine64 file
  )
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs, with apt-get, whatever Reelmate's build and tests need and this
# machine lacks. Safe to run again: it installs nothing that is there.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev
  qt6-base-dev libgl-dev
  xvfb xauth x11-utils imagemagick
  fonts-dejavu-core
  sox sndfile-programs ffmpeg fuse-emulator-utils
  mame
  clang libclang-rt-14-dev
  time bc
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 file
)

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

#!/usr/bin/env bash
# Cross-builds the tests for 64-bit Windows and runs them under wine, with a
# wine prefix of their own and a virtual display for the window test. (This
# machine's kernel cannot run 32-bit programs, so the 32-bit release is
# built, not run; the same sources are tested as a 64-bit build.)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build-win64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release

prefix=$(mktemp -d)
display=:$((200 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
cleanup() {
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2> /dev/null || true
  kill "$xvfb" 2> /dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

export WINEPREFIX=$prefix WINEDEBUG=-all DISPLAY=$display
# No network here: wine must not look for its Mono and Gecko add-ons.
export WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wine64 wineboot --init > /dev/null 2>&1
(cd "$root/build-win64" && ctest --output-on-failure --parallel "$(nproc)")

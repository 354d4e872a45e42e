#!/usr/bin/env bash
# Cross-builds the tests for 64-bit Windows and runs them under wine, with a
# wine prefix of their own and a virtual display for the window test. (This
# machine's kernel cannot run 32-bit programs, so the 32-bit release is
# built, not run; the same sources are tested as a 64-bit build.) Warnings
# are errors here as in every other build.
#   scripts/test-windows.sh [BUILD_FOLDER]   (build-win64 when none is given)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-win64}
libs=$("$root/scripts/windows-libs.sh" x86_64)
"$root/scripts/build.sh" "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DREELMATE_WINDOWS_LIBS="$libs" -DREELMATE_WERROR=ON

prefix=$(mktemp -d)
# A second drive on another file system, for the copy to a drive-relative name.
other_volume=$(mktemp -d -p /dev/shm 2> /dev/null || mktemp -d)
xvfb=""
cleanup() {
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2> /dev/null || true
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -w 2> /dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2> /dev/null || true
  rm -rf "$prefix" "$other_volume"
}
trap cleanup EXIT

# -displayfd lets the server pick a free display and say which.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$prefix.display" > /dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$prefix.display" ] && break; sleep 0.1; done
[ -s "$prefix.display" ] || { echo "test-windows: the virtual display did not start." >&2; exit 1; }
display=:$(cat "$prefix.display")
rm -f "$prefix.display"

export WINEPREFIX=$prefix WINEDEBUG=-all DISPLAY=$display
# No network here: wine must not look for its Mono and Gecko add-ons.
export WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix is made first and left to settle: wineboot returns while its
# services still finish the set-up.
/usr/lib/wine/wine64 wineboot --init > /dev/null 2>&1 < /dev/null
timeout 120 /usr/lib/wine/wineserver -w || true
# Then one wine server for the whole run: one that shuts down when a test
# program ends races the next program's start.
/usr/lib/wine/wineserver -p
/usr/lib/wine/wine64 cmd /c exit > /dev/null 2>&1 < /dev/null
rm -f "$prefix/dosdevices/r:"
ln -s "$other_volume" "$prefix/dosdevices/r:"
export REELMATE_OTHER_VOLUME=R:
(cd "$build" && ctest --output-on-failure --timeout 60 --parallel "$(nproc)" < /dev/null)

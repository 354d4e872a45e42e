#!/usr/bin/env bash
# Starts a program on a virtual display, waits until its window "Reelmate"
# is shown and drawn, and saves a picture of that window.
#   scripts/window-picture.sh PICTURE PROGRAM [ARGS...]
# Every wait is bounded; a window that does not appear is an error.
set -euo pipefail
picture=$1
shift

work=$(mktemp -d)
app="" xvfb=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2> /dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd lets the server pick a free display and say which.
Xvfb -displayfd 3 -screen 0 800x760x24 -nolisten tcp 3> "$work/display" > /dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "window-picture: the virtual display did not start." >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")

QT_QPA_PLATFORM=xcb "$@" > "$work/app.log" 2>&1 &
app=$!

window=""
for _ in $(seq 200); do
  kill -0 "$app" 2> /dev/null || { cat "$work/app.log" >&2; echo "window-picture: the program ended before its window appeared." >&2; exit 1; }
  window=$(xwininfo -root -tree 2> /dev/null | awk '/"Reelmate"/ { print $1; exit }')
  if [ -n "$window" ] && xwininfo -id "$window" 2> /dev/null | grep -q 'IsViewable'; then break; fi
  window=""
  sleep 0.1
done
[ -n "$window" ] || { echo "window-picture: no window titled 'Reelmate' was shown within 20 s." >&2; exit 1; }

# Shown is not yet drawn: wait until the picture has the window's contents,
# and is the same twice in a row.
previous=""
for _ in $(seq 100); do
  import -window "$window" "$work/shot.png"
  sum=$(md5sum < "$work/shot.png")
  colours=$(identify -format '%k' "$work/shot.png")
  if [ "$colours" -gt 8 ] && [ "$sum" = "$previous" ]; then
    cp "$work/shot.png" "$picture"
    exit 0
  fi
  previous=$sum
  sleep 0.2
done
echo "window-picture: the window 'Reelmate' was not drawn within 20 s." >&2
exit 1

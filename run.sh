#!/usr/bin/env bash
# Installs what is missing, builds Reelmate and starts it.
#   ./run.sh [FOLDER]
# FOLDER is the working folder: the one your recordings are in, since the
# file pickers keep bare names. Without it, samples/ of this repository.
# With no display, Reelmate starts on a virtual one and a picture of its
# window is saved instead.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
folder=${1:-$root/samples}
[ -d "$folder" ] || { echo "run.sh: the folder '$folder' does not exist; name an existing folder." >&2; exit 1; }
folder=$(cd "$folder" && pwd)

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
[ -x "$root/build/bin/make_sample" ] && "$root/build/bin/make_sample" "$root/samples" > /dev/null

cd "$folder"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$root/build/bin/reelmate"
fi

picture=$root/screenshots/reelmate-xvfb.png
echo "run.sh: no display here; starting Reelmate on a virtual display and saving a picture to $picture"
mkdir -p "$root/screenshots"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 800x760x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
trap 'kill "$app" "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do DISPLAY=$display xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display QT_QPA_PLATFORM=xcb "$root/build/bin/reelmate" &
app=$!
sleep 3
DISPLAY=$display import -window root -crop 592x682+0+0 +repage "$picture"
echo "run.sh: saved $picture"

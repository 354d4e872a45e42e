#!/usr/bin/env bash
# Installs what is missing, builds Reelmate and starts it.
#   ./run.sh [FOLDER]
# FOLDER is the working folder: the one your recordings are in. Without it,
# samples/ of this repository, where a sample recording is made.
# With no display, Reelmate starts on a virtual one and a picture of its
# window is saved instead.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
if [ $# -gt 0 ]; then
  folder=$1
  [ -d "$folder" ] || { echo "run.sh: the folder '$folder' does not exist; name an existing folder." >&2; exit 1; }
else
  folder=$root/samples
  mkdir -p "$folder"
fi
folder=$(cd "$folder" && pwd)

"$root/scripts/setup.sh"
# The tests are built where ./test.sh has installed what they need.
tests=OFF
dpkg-query -W -f='${Status}' libgtest-dev 2> /dev/null | grep -q 'install ok installed' && tests=ON
"$root/scripts/build.sh" "$root/build" -DREELMATE_TESTS=$tests
"$root/build/bin/make_sample" "$root/samples" > /dev/null

cd "$folder"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$root/build/bin/reelmate"
fi

picture=$root/screenshots/reelmate-xvfb.png
echo "run.sh: no display here; starting Reelmate on a virtual display and saving a picture to $picture"
mkdir -p "$root/screenshots"
"$root/scripts/window-picture.sh" "$picture" "$root/build/bin/reelmate"
echo "run.sh: saved $picture"

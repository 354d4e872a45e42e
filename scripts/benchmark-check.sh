#!/usr/bin/env bash
# The image check's cost beside the conversion's: an hour of firmware
# records and an hour of custom-loader parts (tools/tapesynth), played by
# tape2wav at 44,100 Hz and made 8- and 16-bit VOC files by sox, each
# converted by VOC2TZX on one core and on all (best of three), then checked
# by image_check on one core (best of three of each part: the check's own
# reading of the samples, the play of the image, the alignment). Prints the
# times in ms and the check as a share of the conversion on one core and
# on all (the check is work for the pipeline's stages, so on all cores it
# is shared out as they are).
#   scripts/benchmark-check.sh [BUILD_DIR] [MINUTES]   (defaults: build, 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
minutes=${2:-60}
bin=$build/bin
for tool in VOC2TZX image_check synth_tape; do
  [ -x "$bin/$tool" ] || { echo "No $tool in '$bin': build the tree first." >&2; exit 2; }
done
for tool in tape2wav sox bc taskset; do
  command -v "$tool" > /dev/null || { echo "benchmark-check needs $tool." >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ms() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null || [ $? = 4 ] || { echo "benchmark-check: '$*' failed" >&2; return 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
best_of_three() { local best t; best=$(ms "$@"); for _ in 1 2; do t=$(ms "$@"); [ "$t" -lt "$best" ] && best=$t; done; echo "$best"; }
# The check's parts, each the best of three runs.
check_parts() {
  local read=999999 play=999999 align=999999 line r p a
  for _ in 1 2 3; do
    # Status 4 (a stretch differs) is a result like any other here.
    line=$({ taskset -c 0 "$bin/image_check" --times "$1" "$2" || [ $? = 4 ]; } | sed -n 's/^Times: //p')
    r=$(echo "$line" | sed -n 's/reading \([0-9.]*\) ms.*/\1/p')
    p=$(echo "$line" | sed -n 's/.*play \([0-9.]*\) ms.*/\1/p')
    a=$(echo "$line" | sed -n 's/.*align \([0-9.]*\) ms.*/\1/p')
    read=$(echo "if ($r < $read) $r else $read" | bc -l)
    play=$(echo "if ($p < $play) $p else $play" | bc -l)
    align=$(echo "if ($a < $align) $a else $align" | bc -l)
  done
  echo "$read $play $align"
}

printf '%-16s %9s %9s %8s %6s %6s %7s %8s %8s\n' tape "conv 1" "conv all" read play align check "1 core" "all"
for kind in firmware custom; do
  "$bin/synth_tape" "--$kind-minutes" "$minutes" "$work/$kind.tzx"
  tape2wav -r 44100 "$work/$kind.tzx" "$work/$kind.wav"
  for bits in 8 16; do
    file=$work/$kind-$bits.voc
    sox "$work/$kind.wav" -b "$bits" "$file"
    cat "$file" > /dev/null
    one=$(best_of_three taskset -c 0 "$bin/VOC2TZX" "$file" "$work/image.cdt")
    all=$(best_of_three "$bin/VOC2TZX" "$file" "$work/image.cdt")
    read -r r p a < <(check_parts "$file" "$work/image.cdt")
    check=$(echo "$r + $p + $a" | bc -l)
    printf '%-16s %9d %9d %8.1f %6.1f %7.1f %7.1f %7.0f%% %7.0f%%\n' "$kind $bits-bit" "$one" "$all" "$r" "$p" "$a" "$check" \
      "$(echo "100 * $check / $one" | bc -l)" "$(echo "100 * $check / $all" | bc -l)"
    rm -f "$file"
  done
  rm -f "$work/$kind.wav"
done
echo "conv: the conversion in ms, on one core and on all; read, play, align, check: the image check's"
echo "parts and their sum in ms on one core; 1 core, all: the check as a share of the conversion."

#!/usr/bin/env bash
# Converts an hour of firmware records and an hour of custom-loader parts
# only (every family of tools/tapesynth/CustomLoaders in turn), both written
# by our synthesiser as TZX, played by tape2wav at 44,100 Hz and made VOC
# files by sox, 8- and 16-bit; prints for each the time of the conversion
# (best of three), beside cat's, the blocks of its image, and the custom
# hour's time as a multiple of the firmware hour's.
#   scripts/benchmark-kept.sh [MINUTES]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/scripts/setup.sh" --tests
"$root/scripts/build.sh" "$root/build" > /dev/null
bin=$root/build/bin

seconds() { local start end; start=$(date +%s.%N); "$@" > /dev/null || true; end=$(date +%s.%N); echo "$end - $start" | bc -l; }
best_of_three() { local best t; best=$(seconds "$@"); for _ in 1 2; do t=$(seconds "$@"); best=$(echo "if ($t < $best) $t else $best" | bc -l); done; echo "$best"; }
# The image's blocks, counted by type: "0x11:8 0x20:1 ..."
blocks() { tzxlist "$1" 2>/dev/null | sed -n 's/.*Block type \(0x[0-9a-fA-F]*\).*/\1/p' | sort | uniq -c | awk '{printf "%s:%s ", $2, $1}'; }

printf '%-16s %8s %6s %8s %6s  %s\n' tape MB cat convert "x fw" "image blocks"
for bits in 8 16; do
  declare -A took=()
  for kind in firmware custom; do
    "$bin/synth_tape" "--$kind-minutes" "$minutes" "$work/$kind.tzx"
    tape2wav -r 44100 "$work/$kind.tzx" "$work/$kind.wav"
    sox "$work/$kind.wav" -b "$bits" "$work/$kind.voc"
    rm "$work/$kind.wav"
    file=$work/$kind.voc
    cat "$file" > /dev/null
    cat_time=$(best_of_three cat "$file")
    took[$kind]=$(best_of_three "$bin/VOC2TZX" "$file" "$work/$kind.cdt" '>' "$work/$kind.txt")
    printf '%-16s %8.1f %6.3f %8.3f %6.2f  %s\n' "$kind, $bits-bit" \
      "$(echo "$(stat -c %s "$file") / 1000000" | bc -l)" "$cat_time" "${took[$kind]}" \
      "$(echo "${took[$kind]} / ${took[firmware]}" | bc -l)" "$(blocks "$work/$kind.cdt")"
    rm -f "$file"
  done
done

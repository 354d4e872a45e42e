#!/usr/bin/env bash
# Converts an hour of firmware records and an hour of custom-loader parts
# only (every family of tools/tapesynth/CustomLoaders in turn), both written
# by our synthesiser as TZX, played by tape2wav at 44,100 Hz and made VOC
# files by sox, 8- and 16-bit; prints for each the time of the conversion
# (best of three) on one, two and four cores and on all of them, beside
# cat's, the custom hour's time as a multiple of the firmware hour's on as
# many cores, the peak memory on all cores, and the blocks of its image.
#   scripts/benchmark-kept.sh [MINUTES]   (default 60)
set -euo pipefail
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/scripts/setup.sh" --tests
"$root/scripts/build.sh" "$root/build" > /dev/null
bin=$root/build/bin

# A conversion that fails is no figure: the benchmark stops on it.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null || { echo "benchmark-kept: '$*' failed" >&2; return 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
best_of_three() { local best t; best=$(seconds "$@"); for _ in 1 2; do t=$(seconds "$@"); best=$(echo "if ($t < $best) $t else $best" | bc -l); done; echo "$best"; }
# The image's blocks, counted by type: "0x11:8 0x20:1 ..."
blocks() { tzxlist "$1" 2>/dev/null | sed -n 's/.*Block type \(0x[0-9a-fA-F]*\).*/\1/p' | sort | uniq -c | awk '{printf "%s:%s ", $2, $1}'; }

all=$(nproc)
cores=()
for n in 1 2 4; do [ "$n" -lt "$all" ] && cores+=("$n"); done
cores+=("$all")
# `taskset` keeps a run to its first n cores; the converter sizes its
# threads by the cores it may use.
on_cores() { local n=$1; shift; if [ "$n" = "$all" ]; then "$@"; else taskset -c "0-$((n - 1))" "$@"; fi; }

printf '%-16s %7s %6s' tape MB cat
for n in "${cores[@]}"; do printf ' %9s %5s' "$n core$([ "$n" = 1 ] || echo s)" "x fw"; done
printf ' %8s  %s\n' "MB peak" "image blocks"
for bits in 8 16; do
  declare -A took=()
  for kind in firmware custom; do
    "$bin/synth_tape" "--$kind-minutes" "$minutes" "$work/$kind.tzx"
    tape2wav -r 44100 "$work/$kind.tzx" "$work/$kind.wav"
    sox "$work/$kind.wav" -b "$bits" "$work/$kind.voc"
    rm "$work/$kind.wav"
    file=$work/$kind.voc
    cat "$file" > /dev/null
    printf '%-16s %7.1f %6.3f' "$kind, $bits-bit" "$(echo "$(stat -c %s "$file") / 1000000" | bc -l)" \
      "$(best_of_three cat "$file")"
    for n in "${cores[@]}"; do
      took[$kind-$n]=$(best_of_three on_cores "$n" "$bin/VOC2TZX" "$file" "$work/$kind.cdt" '>' "$work/$kind.txt")
      printf ' %9.3f %5.2f' "${took[$kind-$n]}" "$(echo "${took[$kind-$n]} / ${took[firmware-$n]}" | bc -l)"
    done
    /usr/bin/time -f '%M' -o "$work/peak.txt" "$bin/VOC2TZX" "$file" "$work/$kind.cdt" '>' "$work/$kind.txt" > /dev/null
    printf ' %8.1f  %s\n' "$(echo "$(tail -n 1 "$work/peak.txt") / 1024" | bc -l)" "$(blocks "$work/$kind.cdt")"
    rm -f "$file"
  done
done

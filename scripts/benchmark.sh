#!/usr/bin/env bash
# Converts an hour of synthesised recording (44,100 Hz, 8-bit, about 159 MB)
# and prints the converter's time beside the time `cat` takes to read the
# same file, their ratio, and the converter's peak memory.
#   scripts/benchmark.sh [MINUTES]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" > /dev/null
"$root/build/bin/synth_recording" "$work/hour.voc" "$minutes"
size=$(stat -c %s "$work/hour.voc")

cat "$work/hour.voc" > /dev/null  # both runs read from the page cache
seconds() { local start end; start=$(date +%s.%N); "$@" > /dev/null; end=$(date +%s.%N); echo "$end - $start" | bc -l; }
cat_time=$(seconds cat "$work/hour.voc")
/usr/bin/time -f '%e %M' -o "$work/time.txt" "$root/build/bin/VOC2TZX" "$work/hour.voc" "$work/hour.cdt" \
  '>' "$work/report.txt" > /dev/null
read -r conv_time peak_kb < "$work/time.txt"

printf 'recording:       %d minutes, %.1f MB\n' "$minutes" "$(echo "$size / 1000000" | bc -l)"
printf 'cat:             %.3f s\n' "$cat_time"
printf 'VOC2TZX:         %.3f s\n' "$conv_time"
printf 'ratio:           %.1f x cat\n' "$(echo "$conv_time / $cat_time" | bc -l)"
printf 'peak memory:     %.1f MB\n' "$(echo "$peak_kb / 1024" | bc -l)"
tail -n 3 "$work/report.txt"

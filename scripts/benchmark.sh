#!/usr/bin/env bash
# Converts an hour of synthesised recording (44,100 Hz, 8-bit, about 159 MB)
# and prints the converter's time beside the time `cat` takes to read the
# same file, their ratio, and the converter's peak memory; then the same for
# the hour as sox writes it (one sound block, its length past 16 MB), and
# whether both give the same tape image.
#   scripts/benchmark.sh [MINUTES]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" > /dev/null
"$root/build/bin/synth_recording" "$work/hour.voc" "$minutes"
sox "$work/hour.voc" "$work/hour-sox.voc"

seconds() { local start end; start=$(date +%s.%N); "$@" > /dev/null; end=$(date +%s.%N); echo "$end - $start" | bc -l; }
measure() {  # recording, image, title
  local size cat_time conv_time peak_kb status=0
  size=$(stat -c %s "$1")
  cat "$1" > /dev/null  # both runs read from the page cache
  cat_time=$(seconds cat "$1")
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$root/build/bin/VOC2TZX" "$1" "$2" \
    '>' "$work/report.txt" > /dev/null || status=$?
  read -r conv_time peak_kb < "$work/time.txt"
  echo "== $3"
  printf 'recording:       %d minutes, %.1f MB\n' "$minutes" "$(echo "$size / 1000000" | bc -l)"
  printf 'cat:             %.3f s\n' "$cat_time"
  printf 'VOC2TZX:         %.3f s\n' "$conv_time"
  printf 'ratio:           %.1f x cat\n' "$(echo "$conv_time / $cat_time" | bc -l)"
  printf 'peak memory:     %.1f MB\n' "$(echo "$peak_kb / 1024" | bc -l)"
  echo "exit status:     $status"
  grep "is read to the end" "$work/report.txt" || true
  tail -n 3 "$work/report.txt"
}

measure "$work/hour.voc" "$work/hour.cdt" "our own writer"
measure "$work/hour-sox.voc" "$work/hour-sox.cdt" "as sox writes it"
if cmp -s "$work/hour.cdt" "$work/hour-sox.cdt"; then
  echo "both hours give the same tape image"
else
  echo "the two hours give different tape images"
fi

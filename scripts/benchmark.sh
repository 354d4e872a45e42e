#!/usr/bin/env bash
# Converts hours of synthesised recording (44,100 Hz) and prints, for each,
# the time of every stage of the converter beside the time `cat` takes to
# read the same file, the whole conversion as a multiple of `cat`, the peak
# memory, and whether the image is the same as the reference scan's:
# 8- and 16-bit, mono and stereo, as our own writer and as sox writes them,
# and 16-bit as a WAV of our own writer, read through libsndfile.
#   scripts/benchmark.sh [MINUTES]   (default 60)
# Stages, each timed from the start of the file (see tools/benchmark):
# read (the pieces as stored), scan (the edges of every reading), decode
# (the records), write (retries, report, image), all on one thread, and
# "1 thread" their sum; "whole" is the conversion as the converter runs it,
# on the machine's cores (the readings of stereo side by side; the levels,
# the edges and the decoding of mono), "x cat" that as a multiple of cat; "reference" is the
# whole conversion by the reference scan, every sample as a float.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/scripts/setup.sh" --tests
"$root/scripts/build.sh" "$root/build" > /dev/null
bin=$root/build/bin

seconds() { local start end; start=$(date +%s.%N); "$@" > /dev/null; end=$(date +%s.%N); echo "$end - $start" | bc -l; }
# The best of three, as stage_times takes: the machine's other work only adds.
best_of_three() { local best t; best=$(seconds "$@"); for _ in 1 2; do t=$(seconds "$@"); best=$(echo "if ($t < $best) $t else $best" | bc -l); done; echo "$best"; }

printf '%-22s %8s %6s %6s %6s %6s %6s %8s %7s %6s %7s %9s\n' recording MB cat read scan decode write "1 thread" whole "x cat" "MB peak" reference
for bits in 8 16; do
  for channels in 1 2; do
    ours=$work/ours-$bits-$channels.voc
    "$bin/synth_recording" "$ours" "$minutes" 44100 "$bits" "$channels"
    sox "$ours" "$work/sox-$bits-$channels.voc"
    writers=(ours sox)
    # The same sound as a 16-bit WAV, read through libsndfile.
    if [ "$bits" = 16 ]; then
      "$bin/synth_recording" "$work/wav-$bits-$channels.wav" "$minutes" 44100 "$bits" "$channels"
      writers+=(wav)
    fi
    for writer in "${writers[@]}"; do
      file=$work/$writer-$bits-$channels.voc
      [ "$writer" = wav ] && file=$work/wav-$bits-$channels.wav
      size=$(stat -c %s "$file")
      cat "$file" > /dev/null  # every run reads from the page cache
      cat_time=$(best_of_three cat "$file")
      read -r _ read _ scan _ decode _ write _ one_thread _ whole _ reference _ same _ status < <("$bin/stage_times" "$file")
      /usr/bin/time -f '%M' -o "$work/peak.txt" "$bin/VOC2TZX" "$file" "$work/image.cdt" '>' "$work/report.txt" > /dev/null || true
      peak_kb=$(tail -n 1 "$work/peak.txt")
      label="$writer, $bits-bit $([ "$channels" = 1 ] && echo mono || echo stereo)"
      printf '%-22s %8.1f %6.3f %6.3f %6.3f %6.3f %6.3f %8.3f %7.3f %6.1f %7.1f %9s\n' "$label" \
        "$(echo "$size / 1000000" | bc -l)" "$cat_time" "$read" "$scan" "$decode" "$write" "$one_thread" "$whole" \
        "$(echo "$whole / $cat_time" | bc -l)" "$(echo "$peak_kb / 1024" | bc -l)" \
        "$([ "$same" = yes ] && echo "$reference same" || echo "$reference DIFFERS")"
      # An hour ends inside a file, whose last blocks are missing: status 4.
      [ "$same" = yes ] && { [ "$status" = 0 ] || [ "$status" = 4 ]; } || { echo "benchmark: $label: status $status, same image: $same" >&2; exit 1; }
      rm -f "$file.cdt"
    done
    rm -f "$work"/*-$bits-$channels.voc "$work"/*-$bits-$channels.wav
  done
done

#!/usr/bin/env bash
# Converts each tape of tests/fixture/firmware-save (written by the CPC
# 464's own SAVE) with VOC2TZX and prints, per record, its report line and
# whether it came on the first reading or only when read again (the
# report's "found on a second reading" or "recovered, read again"), then
# whether the image carries the file's bytes as saved. A measurement: it
# prints figures and fails only when it cannot run.
#   scripts/firmware-save-readings.sh [BUILD]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
fixture="$root/tests/fixture/firmware-save"
for program in VOC2TZX tape_score; do
  [[ -x $build/bin/$program ]] ||
    { echo "There is no $build/bin/$program: build the tree first (scripts/build.sh $build)." >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

records=0 first=0 whole=0
for packed in "$fixture"/*.wav.xz; do
  name=$(basename "$packed" .wav.xz)
  xz -dc "$packed" > "$work/$name.wav"
  status=0
  "$build/bin/VOC2TZX" "$work/$name.wav" "$work/$name.tzx" > "$work/$name.txt" 2>&1 || status=$?
  echo "$name (exit $status):"
  # A record's line starts with its number; the lines under it say how it was read.
  summary=$(awk '
    function flush() { if (line != "") printf "%s | %s\n", line, (again ? "read again" : "first reading") }
    /^ +[0-9]+ +[0-9.]+ s / { flush(); line = $0; again = 0; next }
    /^      / && line != "" { if ($0 ~ /second reading|read again/) again = 1; next }
    { flush(); line = "" }
    END { flush() }' "$work/$name.txt")
  echo "$summary"
  records=$((records + $(grep -c . <<< "$summary" || true)))
  first=$((first + $(grep -c "whole *| first reading" <<< "$summary" || true)))
  whole=$((whole + $(grep -c "whole *|" <<< "$summary" || true)))
  if [[ -f $work/$name.tzx ]]; then
    echo "  $("$build/bin/tape_score" --file "$fixture/$name.bin" "$work/$name.tzx")"
  else
    echo "  no image written"
  fi
done
echo
echo "$records records: $whole whole, $first of them whole on the first reading"

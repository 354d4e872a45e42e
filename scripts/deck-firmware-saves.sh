#!/usr/bin/env bash
# The tapes the CPC 464's own SAVE wrote (tests/fixture/firmware-save),
# each played through cassette decks drawn for its speed from the seeds
# FIRST to FIRST+N-1 (resampled by sox to the drawn rate first), converted
# with VOC2TZX: per draw the recording, the deck, whether the image carries
# the file as saved, and how many records the report has whole and how many
# of those only when read again. A measurement: it fails only when it
# cannot run.
#   scripts/deck-firmware-saves.sh N [FIRST] [BUILD]   (default FIRST 1, BUILD build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=${1:?usage: scripts/deck-firmware-saves.sh N [FIRST] [BUILD]}
first=${2:-1}
build=$(realpath "${3:-$root/build}")
for program in deck_model tape_score VOC2TZX; do
  [[ -x $build/bin/$program ]] ||
    { echo "There is no $build/bin/$program: build the tree first (scripts/build.sh $build)." >&2; exit 1; }
done
command -v sox > /dev/null || { echo "sox is not installed: apt-get install sox." >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fixture="$root/tests/fixture/firmware-save"
names=(basic-speed0 binary-speed0 basic-speed1 binary-speed1)
for name in "${names[@]}"; do xz -dc "$fixture/$name.wav.xz" > "$work/$name.wav"; done

draw() {
  local seed=$1 name=$2 dir="$WORK/$1"
  local baud=1000
  [[ $name == *speed1 ]] && baud=2000
  mkdir -p "$dir"
  cd "$dir"
  local drawn rate status file records again
  drawn=$("$BIN/deck_model" "$seed" --describe --baud "$baud")
  rate=$(sed -E 's/.* baud, ([0-9]+) Hz.*/\1/' <<< "$drawn")
  # Halved first and kept in float, so that the resampler's ringing at MAME's
  # full-scale edges is neither clipped nor dithered.
  sox "$WORK/$name.wav" -e floating-point -b 32 clean.wav vol 0.5 rate "$rate"
  "$BIN/deck_model" "$seed" deck.wav --from clean.wav --baud "$baud" > /dev/null
  status=0
  "$BIN/VOC2TZX" deck.wav image.tzx > report.txt 2>&1 || status=$?
  file="no image"
  [[ -f image.tzx ]] && file=$("$BIN/tape_score" --file "$FIXTURE/$name.bin" image.tzx)
  records=$(grep -cE '^ +[0-9]+ +[0-9.]+ s .* whole$' report.txt || true)
  again=$(grep -cE 'found on a second reading|recovered, read again' report.txt || true)
  echo "$name, $drawn | $file, $records records whole, $again read again, exit $status"
  cd "$WORK"
  rm -rf "$dir"
}
export -f draw
export WORK=$work BIN=$build/bin FIXTURE=$fixture

for ((seed = first; seed < first + count; ++seed)); do
  echo "$seed ${names[seed % 4]}"
done | xargs -P "$(nproc)" -n 2 bash -c 'draw "$@"' _ | sort -k1,1 -k3,3n > "$work/saves.txt"
cat "$work/saves.txt"
awk '{ all++ } /file as saved/ { saved++; if (/ 0 read again/) first++ }
  END { printf "\n%d draws: the file as saved in %d, %d of them with no record read again\n", all, saved, first }' \
  "$work/saves.txt"

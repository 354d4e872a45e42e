#!/usr/bin/env bash
# Plays a firmware tape through N cassette decks drawn from the seeds
# FIRST to FIRST+N-1 (tools/deck: wow and flutter, coupling highpass, head
# lowpass, allpass sections, level, hiss, rate, bits, baud), converts each
# with VOC2TZX and prints per draw its parameters and how many records the
# image holds whole and byte-exact (and how many the report calls whole),
# then the share over all draws. The
# tape is our synthesiser's, or with --tape2wav the clean image as Fuse's
# tape2wav plays it (an independent renderer).
#   scripts/deck-draws.sh [--tape2wav] N [FIRST] [BUILD]   (default FIRST 1, BUILD build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
renderer=synth
if [[ ${1:-} == --tape2wav ]]; then
  renderer=tape2wav
  shift
  command -v tape2wav > /dev/null ||
    { echo "tape2wav is not installed: apt-get install fuse-emulator-utils." >&2; exit 1; }
fi
count=${1:?usage: scripts/deck-draws.sh [--tape2wav] N [FIRST] [BUILD]}
first=${2:-1}
build=$(realpath "${3:-$root/build}")
for program in deck_model tape_score VOC2TZX; do
  [[ -x $build/bin/$program ]] ||
    { echo "There is no $build/bin/$program: build the tree first (scripts/build.sh $build)." >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

draw() {
  local seed=$1 bin=$2 dir="$3/$1" renderer=$4
  mkdir -p "$dir"
  cd "$dir"
  local drawn status score rate
  if [[ $renderer == tape2wav ]]; then
    drawn=$("$bin/deck_model" "$seed" --expected expected.tzx)
    rate=$(sed -E 's/.* baud, ([0-9]+) Hz.*/\1/' <<< "$drawn")
    tape2wav -r "$rate" expected.tzx clean.wav
    "$bin/deck_model" "$seed" deck.wav --from clean.wav > /dev/null
    rm -f clean.wav
  else
    drawn=$("$bin/deck_model" "$seed" deck.wav expected.tzx)
  fi
  status=0
  "$bin/VOC2TZX" deck.wav image.tzx > report.txt 2>&1 || status=$?
  if [[ -f image.tzx ]]; then
    score=$("$bin/tape_score" expected.tzx image.tzx | head -1)
  else
    local records
    records=$("$bin/tape_score" expected.tzx expected.tzx | sed -E 's/whole ([0-9]+) of.*/\1/')
    score="whole 0 of $records, false 0"
  fi
  # The report's own verdicts, to hold against the bytes.
  local said
  said=$(grep -cE '^ +[0-9]+ +[0-9.]+ s .* whole$' report.txt || true)
  echo "$drawn | $score, report whole $said, exit $status"
  rm -f deck.wav
}
export -f draw

seq "$first" $((first + count - 1)) |
  xargs -P "$(nproc)" -I{} bash -c 'draw "$@"' _ {} "$build/bin" "$work" "$renderer" |
  sort -t: -k1.6n > "$work/draws.txt"
cat "$work/draws.txt"
awk -F'whole ' '{ split($2, f, /[ ,]+/); split($3, r, /[ ,]+/); whole += f[1]; all += f[3]; wrong += f[5];
                  if (f[1] < f[3]) failed++; if (r[1] != f[1]) disagree++ }
  END { printf "\n%d draws: %d of %d records whole and byte-exact (%.1f %%), %d false; %d draws with a record not whole; %d where the report calls more or fewer records whole than the image holds\n",
        NR, whole, all, all ? 100 * whole / all : 0, wrong, failed, disagree }' "$work/draws.txt"

#!/usr/bin/env bash
# On the emulated CPC 464 (Debian's MAME with the ROM in ../shared/roms):
# for the deck draws FIRST to FIRST+N-1, each file of the tape loaded by
# name (MEMORY &3FFF:LOAD"NAME") once from the recording itself and once
# from VOC2TZX's image of it, and found in memory as recorded or not. Prints
# per draw and file both results, then how many the CPC loads from the
# recording, how many from our image, and of those it loads from the
# recording how many from our image too. A measurement: it fails only when
# it cannot run.
#   scripts/deck-cpc-loads.sh N [FIRST] [BUILD]   (default FIRST 1, BUILD build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=${1:?usage: scripts/deck-cpc-loads.sh N [FIRST] [BUILD]}
first=${2:-1}
build=$(realpath "${3:-$root/build}")
rom=$(realpath -m "$root/../shared/roms/cpc464.rom")
mame=$(command -v mame || echo /usr/games/mame)
[[ -x $mame ]] || { echo "MAME is not installed: apt-get install mame, then run this again." >&2; exit 1; }
[[ -f $rom ]] || { echo "The CPC 464's ROM is not at $rom: see ../shared/roms/README.md." >&2; exit 1; }
for program in deck_model VOC2TZX; do
  [[ -x $build/bin/$program ]] ||
    { echo "There is no $build/bin/$program: build the tree first (scripts/build.sh $build)." >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# load DIR TAPE NAME ADDRESS: "loads" when the file stands in memory as recorded.
load() {
  local dir=$1 tape=$2 name=$3 address=$4 seconds
  local run="$dir/run-$(basename "$tape")-$name"
  mkdir -p "$run/roms/cpc464" "$run/runtime"
  chmod 700 "$run/runtime"
  ln -sf "$ROM" "$run/roms/cpc464/cpc464.rom"
  {
    echo "command = \"MEMORY &3FFF:LOAD\\\"$name\\\"\""
    echo 'dump = "ram.bin"'
    echo 'screenshot = ""'
    cat "$ROOT/tests/cpc/load_tape.lua"
  } > "$run/load.lua"
  seconds=$(($(soxi -D "$dir/deck.wav" | cut -d. -f1) + 40))
  (cd "$run" && XDG_RUNTIME_DIR="$run/runtime" timeout 300 "$MAME" cpc464 -rompath roms \
    -cass "$tape" -autoboot_script load.lua -seconds_to_run "$seconds" -nothrottle -video none \
    -sound none -skip_gameinfo -noreadconfig -keyboardprovider none -cfg_directory "$run/cfg" \
    -nvram_directory "$run/nvram" > mame.txt 2>&1) 2> /dev/null || true
  local size
  size=$(stat -c %s "$dir/$name.bin")
  if [[ -f $run/ram.bin ]] &&
     cmp -s -n "$size" <(tail -c +$((address + 1)) "$run/ram.bin") "$dir/$name.bin"; then
    echo loads
  else
    echo fails
  fi
}

draw() {
  local seed=$1 dir="$WORK/$1" drawn status
  mkdir -p "$dir"
  drawn=$("$BIN/deck_model" "$seed" "$dir/deck.wav")
  status=0
  "$BIN/VOC2TZX" "$dir/deck.wav" "$dir/image.tzx" > "$dir/report.txt" 2>&1 || status=$?
  # MAME reads an image by its extension.
  [[ -f $dir/image.tzx ]] && mv "$dir/image.tzx" "$dir/image.cdt"
  "$BIN/deck_model" "$seed" --contents "$dir" > "$dir/files.txt"
  local line="$drawn | exit $status"
  while read -r name address; do
    local from_wav from_image=fails
    from_wav=$(load "$dir" "$dir/deck.wav" "$name" "$address")
    [[ -f $dir/image.cdt ]] && from_image=$(load "$dir" "$dir/image.cdt" "$name" "$address")
    line+=" | $name: recording $from_wav, image $from_image"
  done < "$dir/files.txt"
  echo "$line"
  rm -rf "$dir"
}
export -f draw load
export WORK=$work BIN=$build/bin ROOT=$root ROM=$rom MAME=$mame

seq "$first" $((first + count - 1)) | xargs -P "$(nproc)" -I{} bash -c 'draw "$@"' _ {} |
  sort -t: -k1.6n > "$work/loads.txt"
cat "$work/loads.txt"
awk -F' [|] ' '{ for (k = 3; k <= NF; ++k) { files++; w = $k ~ /recording loads/; i = $k ~ /image loads/;
                   wav += w; image += i; both += w && i } }
  END { printf "\n%d files: the CPC loads %d from the recording, %d from our image, %d of the %d it loads from the recording from our image too\n",
        files, wav, image, both, wav }' "$work/loads.txt"

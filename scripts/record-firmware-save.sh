#!/usr/bin/env bash
# Makes again the recordings of tests/fixture/firmware-save: tapes that the
# CPC 464's own firmware writes with SAVE, recorded from Debian's MAME
# (cpc464, with the ROM in ../shared/roms) into a WAV, kept xz-compressed,
# each beside the file's bytes as they stood in the CPC's RAM (.bin) and
# the lines typed (.bas).
#   scripts/record-firmware-save.sh [FOLDER]   (default: tests/fixture/firmware-save)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/tests/fixture/firmware-save}")
rom="$root/../shared/roms/cpc464.rom"
mame=$(command -v mame || echo /usr/games/mame)
[[ -x $mame ]] || { echo "MAME is not installed: apt-get install mame, then run this again." >&2; exit 1; }
[[ -f $rom ]] || { echo "The CPC 464's ROM is not at $rom: see ../shared/roms/README.md." >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
[[ -n ${KEEP_WORK:-} ]] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/roms/cpc464" "$work/runtime"
chmod 700 "$work/runtime"
ln -s "$(realpath "$rom")" "$work/roms/cpc464/cpc464.rom"

program=(
  "10 REM SAVED BY THE CPC'S OWN FIRMWARE"
  "20 MODE 1:PRINT \"FIRMWARE SAVE\""
  "30 FOR N=1 TO 12:PRINT N,N*N,CHR\$(64+N):NEXT"
  "40 A\$=\"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG\""
  "50 PRINT A\$:PRINT LEN(A\$)"
  "60 END"
)
# 2,200 bytes, so that the file is two blocks: byte I is ((37 (I MOD 256)) MOD 256) XOR (I\256),
# worked out within BASIC's integers, which end at 32,767.
binary_maker="10 FOR I=0 TO 2199:V=(I MOD 256)*37:POKE &4000+I,(V MOD 256) XOR (I\\256):NEXT"
binary_length=2200

# MAME writes 16-bit mono with a 44-byte header.
whole_wav() {
  local samples
  samples=$(soxi -s "$1" 2> /dev/null) || return 1
  ((samples > 0 && $(stat -c %s "$1") == 44 + 2 * samples))
}

lua_string() {
  local text=${1//\\/\\\\}
  printf '"%s"' "${text//\"/\\\"}"
}

# record NAME SPEED FIRST LENGTH SAVE-COMMAND LINE... (each line typed, then RUN when LENGTH > 0)
record() {
  local name=$1 speed=$2 first=$3 length=$4 save=$5
  shift 5
  local lines=("$@") commands=()
  commands+=("${lines[@]}")
  ((length == 0)) || commands+=("RUN")
  commands+=("SPEED WRITE $speed" "$save")
  {
    echo "commands = {"
    for command in "${commands[@]}"; do
      local seconds=0.5
      [[ $command == RUN ]] && seconds=60
      echo "  {$(lua_string "$command"), $seconds},"
    done
    echo "}"
    echo "dump = $(lua_string "$name.bin")"
    echo "first = $first"
    echo "length = $length"
    cat "$root/scripts/record-firmware-save.lua"
  } > "$work/record.lua"
  # MAME 0.251 now and then crashes as it leaves, after it has written the
  # recording (the same bytes as a run that ends well); a recording is kept
  # when its WAV holds every sample its header promises.
  local attempt status
  for attempt in 1 2 3; do
    rm -f "$work/$name.wav" "$work/$name.bin"
    status=0
    (cd "$work" && XDG_RUNTIME_DIR="$work/runtime" "$mame" cpc464 -rompath roms -cass "$name.wav" \
      -autoboot_script record.lua -seconds_to_run 700 -nothrottle -video none -sound none \
      -skip_gameinfo -noreadconfig -keyboardprovider none -cfg_directory "$work/cfg" \
      -nvram_directory "$work/nvram" > mame.txt 2>&1) 2> /dev/null || status=$?
    whole_wav "$work/$name.wav" && [[ -s $work/$name.bin ]] && break
    echo "MAME ended with status $status and no whole recording of $name (attempt $attempt of 3)." >&2
    status=-1
  done
  ((status != -1)) ||
    { cat "$work/mame.txt" >&2; echo "MAME did not record $name: its messages are above." >&2; exit 1; }
  xz -9 -c "$work/$name.wav" > "$out/$name.wav.xz"
  cp "$work/$name.bin" "$out/$name.bin"
  printf '%s\n' "${commands[@]}" > "$out/$name.bas"
  echo "$name: $(du -k "$out/$name.wav.xz" | cut -f1) KB compressed, $(stat -c %s "$out/$name.bin") bytes of file"
}

for speed in 0 1; do
  record "basic-speed$speed" "$speed" 0 0 "SAVE \"PROGRAM$speed\"" "${program[@]}"
  record "binary-speed$speed" "$speed" $((0x4000)) "$binary_length" \
    "SAVE \"BYTES$speed\",B,&4000,$binary_length" "$binary_maker"
done

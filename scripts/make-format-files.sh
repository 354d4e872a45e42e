#!/usr/bin/env bash
# Writes the recordings of the formats table into OUT: one tape rendered by
# tape2wav, as a 16-bit WAV (tape.wav) and as every other format the
# converter reads, each by sox, ffmpeg or sndfile-convert (CSW by our own
# writer), with OUT/table.txt listing each file and how far its samples may
# lie from the 16-bit WAV's in 16-bit steps ("sign": only the sign is kept;
# "lossy": the sign, but for the samples next to an edge).
#   scripts/make-format-files.sh OUT
set -euo pipefail
out=${1:?usage: make-format-files.sh OUT}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
cd "$out"
rm -f table.txt
python3 "$root/tests/formats/format_files.py" tape tape.tzx
tape2wav -r 44100 tape.tzx tape8.wav
sox -q tape8.wav -b 16 tape.wav

# name, how far it may lie, and the command that writes it from tape.wav
row() {
  local name=$1 within=$2
  shift 2
  "$@" > /dev/null 2>&1 < /dev/null || { echo "make-format-files: '$*' failed." >&2; exit 1; }
  [ -s "$name" ] || { echo "make-format-files: '$*' wrote no $name." >&2; exit 1; }
  echo "$name $within" >> table.txt
}
ff() { ffmpeg -nostdin -loglevel error -y -i tape.wav "$@"; }

row sox-8.wav 256 sox -D tape.wav -b 8 sox-8.wav
row sox-24.wav 0 sox tape.wav -b 24 sox-24.wav
row sox-32.wav 0 sox tape.wav -b 32 sox-32.wav
row sox-float.wav 0 sox tape.wav -e floating-point -b 32 sox-float.wav
row sox-double.wav 0 sox tape.wav -e floating-point -b 64 sox-double.wav
row sox.aiff 0 sox tape.wav sox.aiff
row sox.flac 0 sox tape.wav sox.flac
row sox-24.flac 0 sox tape.wav -b 24 sox-24.flac
row sox.w64 0 sox tape.wav -t w64 sox.w64
row sox.ogg lossy sox -D tape.wav -C 6 sox.ogg
row ffmpeg-24.wav 0 ff -c:a pcm_s24le ffmpeg-24.wav
row ffmpeg-float.wav 0 ff -c:a pcm_f32le ffmpeg-float.wav
row ffmpeg-rf64.wav 0 ff -c:a pcm_s16le -rf64 always ffmpeg-rf64.wav
row ffmpeg.flac 0 ff ffmpeg.flac
row ffmpeg.aiff 0 ff ffmpeg.aiff
row ffmpeg.ogg lossy ff -c:a libvorbis -q:a 6 ffmpeg.ogg
row sndfile-24.wav 0 sndfile-convert -pcm24 tape.wav sndfile-24.wav
row sndfile-float.wav 0 sndfile-convert -float32 tape.wav sndfile-float.wav
row sndfile-extensible.wavex 0 sndfile-convert -pcm16 tape.wav sndfile-extensible.wavex
row sndfile.rf64 0 sndfile-convert tape.wav sndfile.rf64
row sndfile.flac 0 sndfile-convert tape.wav sndfile.flac
row sndfile.aifc 0 sndfile-convert -float64 tape.wav sndfile.aifc
row sndfile.ogg lossy sndfile-convert tape.wav sndfile.ogg
row ours-1.csw sign python3 "$root/tests/formats/format_files.py" csw tape.wav ours-1.csw 1
row ours-2.csw sign python3 "$root/tests/formats/format_files.py" csw tape.wav ours-2.csw 2

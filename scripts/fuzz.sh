#!/usr/bin/env bash
# Fuzzes the VOC and WAV readers with libFuzzer for a bounded time.
#   scripts/fuzz.sh [SECONDS]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
work=$root/build-fuzz
mkdir -p "$work/corpus"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" > /dev/null
"$root/build/bin/synth_recording" "$work/corpus/seed.voc" 0.02 > /dev/null
"$root/build/bin/synth_recording" "$work/corpus/seed.wav" 0.02 11025 16 > /dev/null

clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I"$root" \
  "$root/tests/fuzz/fuzz_recording_readers.cpp" \
  "$root"/voc2tzx/{BinaryFile,Pcm,VocReader,WavReader,OpenRecording}.cpp "$root/platform/files_posix.cpp" \
  -o "$work/fuzz_recording_readers"

cd "$work"
./fuzz_recording_readers -max_total_time="$seconds" -max_len=65536 -timeout=10 corpus

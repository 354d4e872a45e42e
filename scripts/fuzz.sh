#!/usr/bin/env bash
# Fuzzes the converter with clang's libFuzzer for a bounded time.
#   scripts/fuzz.sh [SECONDS] [TARGET] [JOBS]
# SECONDS (default 60) for each target; TARGET is recording_readers, csw_reader,
# sound_file, conversion or command_line (default: each in turn); JOBS (default 1)
# processes fuzz it side by side, sharing one corpus. New inputs go to
# build-fuzz/corpus/TARGET, crashes and hangs to build-fuzz/crashes/TARGET;
# an input that crashed belongs, once mended, in tests/fuzz/TARGET/crashes,
# which every test run replays.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
jobs=${3:-1}
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: JOBS must be a whole number of 1 or more, not '$jobs'" >&2; exit 2; }
all=(recording_readers conversion command_line csw_reader sound_file)
if [ $# -ge 2 ]; then
  [[ " ${all[*]} " == *" $2 "* ]] || { echo "fuzz.sh: no target '$2'; choose one of: ${all[*]}" >&2; exit 2; }
  targets=("$2")
else
  targets=("${all[@]}")
fi
work=$root/build-fuzz
mkdir -p "$work"

"$root/scripts/setup.sh" --tests
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" 2> "$probe/log"; then
  cat "$probe/log" >&2
  echo "fuzz.sh: clang's libFuzzer is not available; scripts/setup.sh --tests installs it." >&2
  exit 1
fi

cmake -S "$root" -B "$work" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DREELMATE_WINDOW=OFF -DREELMATE_SANITIZE=ON -DREELMATE_LIBFUZZER=ON > "$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"

# No stack for each allocation: a report still names the fault and where it
# happened, and allocating is the sanitizer's largest cost here.
export ASAN_OPTIONS=abort_on_error=1:malloc_context_size=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The command line's scratch folder in memory where there is one: the
# converter syncs every image it writes, and on a disk each sync is slow.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
failed=0
for target in "${targets[@]}"; do
  corpus=$work/corpus/$target
  crashes=$work/crashes/$target
  mkdir -p "$corpus" "$crashes"
  case $target in
    recording_readers) limits=(-max_len=65536) ;;
    # Entropic scheduling, weighing every run's features, took an eighth of
    # this target's time; the plain schedule runs a sixth more inputs.
    conversion) limits=(-max_len=4096 -entropic=0) ;;
    command_line) limits=(-max_len=256 "-dict=$root/tests/fuzz/command_line.dict") ;;
  esac
  # Side by side, libFuzzer's jobs share the corpus. A crash ends the run; a
  # job that times out or runs out of memory is counted and its input kept,
  # and the run goes on (this machine pauses now and then), failing at the end.
  parallel=()
  [ "$jobs" -eq 1 ] || parallel=(-fork="$jobs" -ignore_crashes=0 -ignore_timeouts=1 -ignore_ooms=1)
  before=$(ls "$crashes" | wc -l)
  echo "== $target for $seconds s, $jobs job(s)"
  # Absolute paths: the command line's target works in a folder of its own.
  status=0
  # At the lowest priority, as a run may last hours beside other work.
  nice -n 19 "$work/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    "${parallel[@]}" "${limits[@]}" -artifact_prefix="$crashes/" \
    "$corpus" "$root/tests/fuzz/$target" > "$work/$target.log" 2>&1 || status=$?
  # One process ends with its totals, side-by-side jobs with a last progress line.
  grep -E '^stat::number_of_executed_units|^Done [0-9]+ runs' "$work/$target.log" ||
    grep -E '^#[0-9]+: cov' "$work/$target.log" | tail -n 1 || true
  if [ "$status" -ne 0 ] || [ "$(ls "$crashes" | wc -l)" -gt "$before" ]; then
    failed=1
    tail -n 40 "$work/$target.log"
    echo "$target: new crash inputs in $crashes (the log is $work/$target.log):"
    ls -t "$crashes" | head -n $(( $(ls "$crashes" | wc -l) - before ))
  else
    echo "$target: no crash; new inputs kept in $corpus"
  fi
done
exit "$failed"

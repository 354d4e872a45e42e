#!/usr/bin/env bash
# Fuzzes the converter with clang's libFuzzer for a bounded time.
#   scripts/fuzz.sh [SECONDS] [TARGET] [JOBS]
# SECONDS (default 60) for each target; TARGET is recording_readers,
# conversion or command_line (default: each in turn); JOBS (default 1)
# processes fuzz it side by side, sharing one corpus. New inputs go to
# build-fuzz/corpus/TARGET, crashes and hangs to build-fuzz/crashes/TARGET;
# an input that crashed belongs, once mended, in tests/fuzz/TARGET/crashes,
# which every test run replays.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
jobs=${3:-1}
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: JOBS must be a whole number of 1 or more, not '$jobs'" >&2; exit 2; }
all=(recording_readers conversion command_line)
if [ $# -ge 2 ]; then
  [[ " ${all[*]} " == *" $2 "* ]] || { echo "fuzz.sh: no target '$2'; choose one of: ${all[*]}" >&2; exit 2; }
  targets=("$2")
else
  targets=("${all[@]}")
fi
work=$root/build-fuzz
mkdir -p "$work"

"$root/scripts/setup.sh"
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" 2> "$probe/log"; then
  cat "$probe/log" >&2
  echo "fuzz.sh: clang's libFuzzer is not available; scripts/setup.sh installs it." >&2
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
  before=$(ls "$crashes" | wc -l)
  echo "== $target for $seconds s, $jobs job(s)"
  # Each job a libFuzzer process of its own, writing new inputs into the one
  # corpus, so that each ends with its totals (under libFuzzer's -fork the
  # parent counts only jobs that ended, and stops only when killed). A job
  # that crashes or hangs ends; the others run their time.
  pids=()
  rm -f "$work/$target".*.log
  for ((k = 1; k <= jobs; k++)); do
    log=$work/$target.log
    [ "$jobs" -eq 1 ] || log=$work/$target.$k.log
    # Absolute paths: the command line's target works in a folder of its own.
    # At the lowest priority, as a run may last hours beside other work.
    nice -n 19 "$work/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      "${limits[@]}" -artifact_prefix="$crashes/" \
      "$corpus" "$root/tests/fuzz/$target" > "$log" 2>&1 &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
  logs=("$work/$target.log")
  [ "$jobs" -eq 1 ] || logs=("$work/$target".*.log)
  total=0
  for log in "${logs[@]}"; do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$(basename "$log"): ${runs:-no total (the job did not end by itself)} executions"
    total=$((total + ${runs:-0}))
  done
  echo "$target: $total executions in all"
  if [ "$status" -ne 0 ] || [ "$(ls "$crashes" | wc -l)" -gt "$before" ]; then
    failed=1
    for log in "${logs[@]}"; do echo "-- $log"; tail -n 40 "$log"; done
    echo "$target: new crash inputs in $crashes:"
    ls -t "$crashes" | head -n $(( $(ls "$crashes" | wc -l) - before ))
  else
    echo "$target: no crash; new inputs kept in $corpus"
  fi
done
exit "$failed"

#!/usr/bin/env bash
# Converts the same hour of recording, mono and stereo, many times on all
# the cores, and compares every image and report with the reference's (one
# core, every sample as a float): the converter must give the same bytes on
# every run, whatever the threads did. Then as many runs again with a
# parallel build of the project beside them, so that the threads are
# preempted at every turn.
#   scripts/repeat-check.sh [RUNS] [BUSY_RUNS] [MINUTES]   (default 1000 200 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-1000}
busy_runs=${2:-200}
minutes=${3:-60}
work=$(mktemp -d)
busy_pid=
trap '[ -n "$busy_pid" ] && kill -- -"$busy_pid" 2>/dev/null; rm -rf "$work"' EXIT

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" > /dev/null
bin=$root/build/bin
cd "$work"

# Converts $1 $2 times; prints how many runs differed from the reference.
repeat() {
  local recording=$1 count=$2 differ=0
  for _ in $(seq "$count"); do
    "$bin/VOC2TZX" "$recording" run.cdt '>' run.txt > /dev/null || true
    if ! cmp -s run.cdt ref.cdt || ! cmp -s run.txt ref.txt; then
      differ=$((differ + 1))
      cp run.txt "differs-$differ.txt"
    fi
  done
  echo "$differ"
}

for channels in 1 2; do
  recording=$work/hour-$channels.voc
  "$bin/synth_recording" "$recording" "$minutes" 44100 8 "$channels"
  "$bin/reference_convert" "$recording" run.cdt ref.cdt ref.txt || true
  idle=$(repeat "$recording" "$runs")
  label=$([ "$channels" = 1 ] && echo mono || echo stereo)
  echo "$label: $idle of $runs runs differ from the reference"
  busy=0
  # A build beside, on every core, over and over. None for no runs: killed
  # at once, before setsid has made its group, it would build on for ever.
  if [ "$busy_runs" -gt 0 ]; then
    setsid bash -c "while :; do rm -rf '$work/busy'; cmake -S '$root' -B '$work/busy' -DREELMATE_WINDOW=OFF \
      -DREELMATE_TESTS=OFF > /dev/null 2>&1; cmake --build '$work/busy' --parallel $(nproc) > /dev/null 2>&1; done" &
    busy_pid=$!
    busy=$(repeat "$recording" "$busy_runs")
    kill -- -"$busy_pid" 2>/dev/null || true
    wait "$busy_pid" 2>/dev/null || true
    busy_pid=
  fi
  echo "$label: $busy of $busy_runs runs beside a parallel build differ from the reference"
  [ "$idle" = 0 ] && [ "$busy" = 0 ] || { echo "repeat-check: the converter gave other bytes; see $work" >&2; trap - EXIT; exit 1; }
  rm -f "$recording"
done

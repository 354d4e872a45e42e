#!/usr/bin/env bash
# Lists every include in voc2tzx/ that runs back up the stages (a stage
# includes only its own folder and those before it) and every thread
# primitive outside pipeline/; exits 1 if there is one.
#   scripts/stage-order.sh [ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
stages=(memory input signal decode recover keep tape report check pipeline)
found=0
sources() { find "$root/voc2tzx/$1" -maxdepth 1 \( -name '*.h' -o -name '*.cpp' \) 2> /dev/null | sort; echo /dev/null; }
for ((k = 0; k < ${#stages[@]}; ++k)); do
  later=("${stages[@]:k+1}")
  [ ${#later[@]} -gt 0 ] || continue
  pattern="#include \"voc2tzx/($(IFS='|'; echo "${later[*]}"))/"
  lines=$(grep -EHn "$pattern" $(sources "${stages[k]}") || true)
  [ -z "$lines" ] || { echo "$lines"; found=1; }
done
threads='std::(thread|jthread|mutex|shared_mutex|condition_variable|future|promise|packaged_task|atomic|async)\b|#include <(thread|mutex|shared_mutex|condition_variable|future|atomic|semaphore|latch|barrier)>'
for stage in "${stages[@]}"; do
  [ "$stage" = pipeline ] && continue
  lines=$(grep -EHn "$threads" $(sources "$stage") || true)
  [ -z "$lines" ] || { echo "$lines"; found=1; }
done
[ $found -eq 1 ] || echo "The stages include only what comes before them, and only pipeline/ holds threads."
exit $found

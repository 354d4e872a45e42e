#!/usr/bin/env bash
# Runs one Windows test program under wine64 for CTest. Once in a while, on
# a busy machine, wine ends a program before it has run any of it: no output
# and a failure status. That is wine not starting, not a test failing (every
# test program writes its first line at once), so such a start is tried once
# more, saying so, with wine's own error messages on.
set -uo pipefail
out=$(mktemp)
trap 'cat "$out"; rm -f "$out"' EXIT
/usr/lib/wine/wine64 "$@" > "$out" 2>&1
status=$?
if [ "$status" -ne 0 ] && [ ! -s "$out" ]; then
  echo "wine-test-run: wine ended with status $status before the program wrote anything; starting it again" >&2
  WINEDEBUG=err+all,fixme-all /usr/lib/wine/wine64 "$@" > "$out" 2>&1
  status=$?
fi
exit "$status"

#!/usr/bin/env bash
# Lists the functions longer than a limit, from their first line to their
# closing brace, longest first:
#   scripts/long-functions.sh [LIMIT] [PATH...]
# (LIMIT 80; PATH voc2tzx/ when none is given). Needs Universal Ctags.
set -euo pipefail
limit=${1:-80}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$root/voc2tzx"
command -v ctags > /dev/null || { echo "long-functions: Universal Ctags is needed (apt-get install universal-ctags)." >&2; exit 2; }
find "$@" -name '*.cpp' -o -name '*.h' | sort |
  xargs ctags --fields=+ne --kinds-C++=f --language-force=C++ -o - |
  awk -F'\t' -v limit="$limit" -v root="$root/" '{
    line = 0; end = 0
    for (i = 4; i <= NF; ++i) {
      if ($i ~ /^line:/) line = substr($i, 6)
      if ($i ~ /^end:/) end = substr($i, 5)
    }
    length_ = end - line + 1
    file = $2; sub(root, "", file)
    if (end > 0 && length_ > limit) printf "%5d  %s:%d  %s\n", length_, file, line, $1
  }' | sort -rn

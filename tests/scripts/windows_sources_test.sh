#!/usr/bin/env bash
# windows-libs.sh takes its source lists from the machine's apt
# configuration: a fixture configuration of each kind, and the lists made.
set -euo pipefail
script=${1:?usage: windows_sources_test.sh path/to/windows-libs.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Runs the script against the lists in $work/etc; compares what it prints
# (or, when it must fail, what it says) with the expected text.
check() {
  local name=$1 expected_status=$2 expected=$3 status=0 out
  printf 'Dir::Etc::SourceList "%s/etc/sources.list";\nDir::Etc::SourceParts "%s/etc/parts/";\n' \
    "$work" "$work" > "$work/apt.conf"
  out=$(APT_CONFIG=$work/apt.conf REELMATE_CACHE=$work/cache "$script" --source-lists 2>&1) || status=$?
  expected=$(printf '%s' "$expected")
  local matches=1
  # A list made must be exactly that; a failure must say at least that.
  if [ "$expected_status" -eq 0 ]; then [ "$out" = "$expected" ] || matches=0
  else [[ "$out" == *"$expected"* ]] || matches=0; fi
  if [ "$status" -ne "$expected_status" ] || [ "$matches" -eq 0 ]; then
    echo "FAILED $name: status $status, said:"
    echo "$out"
    echo "--- expected status $expected_status and:"
    echo "$expected"
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
  rm -rf "$work/etc" "$work/cache"
}

mkdir -p "$work/etc/parts"
cat > "$work/etc/sources.list" <<'LIST'
# the archive
deb [signed-by=/keys/a.gpg] file:/srv/a/debian bookworm main contrib
deb-src file:/srv/a/debian bookworm main
#deb file:/srv/off/debian bookworm main
  deb	file:/srv/b/debian bookworm-updates main
LIST
echo "deb file:/srv/c/debian bookworm main" > "$work/etc/parts/c.list"
echo "deb file:/srv/ignored/debian bookworm main" > "$work/etc/parts/c.list.disabled"
check "one-line lists" 0 "deb-src [signed-by=/keys/a.gpg] file:/srv/a/debian bookworm main contrib
deb-src file:/srv/b/debian bookworm-updates main
deb-src file:/srv/c/debian bookworm main"

mkdir -p "$work/etc/parts"
cat > "$work/etc/parts/debian.sources" <<'LIST'
Types: deb
# a comment inside
URIs: file:/srv/a/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /keys/a.gpg

Types: deb
Enabled: no
URIs: file:/srv/off/debian
Suites: bookworm
Components: main
LIST
# No empty line at the end: the next file's entry is one of its own.
printf 'Types: deb-src deb\nURIs: file:/srv/s/debian\nSuites: bookworm\nComponents: main' \
  > "$work/etc/parts/s.sources"
printf 'Types: deb-src\nURIs: file:/srv/only/debian\nSuites: bookworm\nComponents: main\n' \
  > "$work/etc/parts/t.sources"
check "deb822 entries" 0 "Types: deb-src
URIs: file:/srv/a/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /keys/a.gpg

Types: deb-src
URIs: file:/srv/s/debian
Suites: bookworm
Components: main
"

mkdir -p "$work/etc/parts"
echo "deb-src file:/srv/a/debian bookworm main" > "$work/etc/sources.list"
check "no binary archive" 1 "windows-libs: the machine's apt configuration names no package archive"

[ "$failures" -eq 0 ]

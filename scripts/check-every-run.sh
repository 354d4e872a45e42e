#!/usr/bin/env bash
# Runs a build tree's tests with every VOC2TZX run followed by image_check
# on its recording and its image, and lists each run whose check differs,
# with the converter's own verdict beside it, so that false differences on
# tapes that convert whole can be found.
#   scripts/check-every-run.sh BUILD_DIR [ctest options]
set -euo pipefail
build=$(realpath "$1")
shift
bin=$build/bin/VOC2TZX
check=$build/bin/image_check
[ -x "$bin" ] || { echo "No VOC2TZX in '$build/bin': build the tree first." >&2; exit 2; }
[ -x "$check" ] || { echo "No image_check in '$build/bin': build the tree first." >&2; exit 2; }

work=$(mktemp -d /tmp/check-every-run.XXXXXX)
mkdir -p "$work/runs"
mv "$bin" "$bin.checked"
restore() { mv -f "$bin.checked" "$bin"; }
trap restore EXIT

cat > "$bin" <<EOF
#!/usr/bin/env bash
work='$work'
current='$bin.checked'
check='$check'
EOF
cat >> "$bin" <<'EOF'
"$current" "$@"
status=$?
# The recording and the image: the two words that are neither options nor
# an option's value (an absolute path is no option).
files=()
value=
for word in "$@"; do
  if [ -n "$value" ]; then value=; continue; fi
  case ${word,,} in
    /maxp|/diff|/pilot|/std|/slock1|/slock3|/slskip) value=1; continue ;;
  esac
  case $word in /*|-*) [ -e "$word" ] || continue ;; esac
  files+=("$word")
done
recording=${files[0]:-}
image=${files[1]:-}
echo >> "$work/runs.count"
# The test that ran it, as CTest names it to the test program.
test=$(tr '\0' ' ' < /proc/$PPID/cmdline 2>/dev/null | grep -o 'gtest_filter=[^ ]*' | cut -d= -f2)
# Status 1 and 2 write no image: a file of that name is not the converter's.
if [ "$status" != 1 ] && [ "$status" != 2 ] && [ -f "$recording" ] && [ -f "$image" ]; then
  run=$(mktemp -d "$work/runs/run.XXXXXX")
  "$check" "$recording" "$image" > "$run/check.out" 2>&1
  checked=$?
  echo "$checked" > "$run/check.status"
  echo >> "$work/checked"
  if [ "$checked" -ne 0 ]; then
    cp "$recording" "$image" "$run/" 2>/dev/null
    echo "${test:-$PWD} ($run): VOC2TZX $* -> status $status, check $checked: $(head -n 1 "$run/check.out")" >> "$work/differences"
  else
    rm -rf "$run"
  fi
fi
exit $status
EOF
chmod +x "$bin"

set +e
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --timeout 600 "$@") > "$work/ctest.log" 2>&1
set -e
tail -n 3 "$work/ctest.log"
echo "VOC2TZX runs: $(wc -l < "$work/runs.count" 2>/dev/null || echo 0), checked: $(wc -l < "$work/checked" 2>/dev/null || echo 0)"
if [ -s "$work/differences" ]; then
  echo "Whole conversions (status 0) whose check differs: $(grep -c 'status 0, check' "$work/differences" || true)"
  echo "Runs whose check differs: $(wc -l < "$work/differences") (listed in $work/differences, kept in $work/runs)"
  exit 1
fi
echo "Every image checked matches its recording."
rm -rf "$work"

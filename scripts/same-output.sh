#!/usr/bin/env bash
# Runs a build tree's tests with every VOC2TZX run made twice: once by an
# earlier VOC2TZX (BASELINE) in a copy of the test's folder, once by this
# build's. Lists every run whose image, report, output or exit status
# differs, so a change meant to keep the converter's results can show it
# kept them on every tape the tests make.
#   scripts/same-output.sh BASELINE_VOC2TZX BUILD_DIR [ctest options]
set -euo pipefail
baseline=$(realpath "$1")
build=$(realpath "$2")
shift 2
bin=$build/bin/VOC2TZX
[ -x "$baseline" ] || { echo "No VOC2TZX at '$baseline'." >&2; exit 2; }
[ -x "$bin" ] || { echo "No VOC2TZX in '$build/bin': build the tree first." >&2; exit 2; }

work=$(mktemp -d /tmp/same-output.XXXXXX)
mkdir -p "$work/runs"
mv "$bin" "$bin.compared"
restore() { mv -f "$bin.compared" "$bin"; }
trap restore EXIT

cat > "$bin" <<EOF
#!/usr/bin/env bash
work='$work'
baseline='$baseline'
current='$bin.compared'
EOF
cat >> "$bin" <<'EOF'
run=$(mktemp -d "$work/runs/run.XXXXXX")
here=$PWD
# Where the caller sends the output: compared as output, not as a file.
output_file=$(readlink -f /proc/$$/fd/1)
cp -a . "$run/before" 2>/dev/null
args=()
for word in "$@"; do args+=("${word//$here/$run/before}"); done
(cd "$run/before" && "$baseline" "${args[@]}" > "$run/baseline.out" 2>&1 < /dev/null
 echo $? > "$run/baseline.status")
"$current" "$@" > "$run/current.out"
status=$?
cat "$run/current.out"
echo $status > "$run/current.status"
echo >> "$work/compared"
differs=
cmp -s "$run/baseline.status" "$run/current.status" || differs+=" status"
cmp -s "$run/baseline.out" "$run/current.out" || differs+=" output"
while IFS= read -r -d '' file; do
  name=${file#"$run/before/"}
  [ "$here/$name" = "$output_file" ] && continue
  if [ ! -e "$here/$name" ]; then differs+=" $name(gone)"; continue; fi
  if ! cmp -s "$file" "$here/$name"; then
    # A report may name the folder it ran in.
    sed "s#$run/before#$here#g" "$file" | cmp -s - "$here/$name" || differs+=" $name"
  fi
done < <(find "$run/before" -type f -print0 2>/dev/null)
while IFS= read -r -d '' file; do
  name=${file#"$here/"}
  [ "$file" = "$output_file" ] && continue
  [ -e "$run/before/$name" ] || differs+=" $name(new)"
done < <(find "$here" -type f -print0 2>/dev/null)
if [ -n "$differs" ]; then
  echo "$here: VOC2TZX $*:$differs" >> "$work/differences"
  mv "$run" "$run.kept"
else
  rm -rf "$run"
fi
exit $status
EOF
chmod +x "$bin"

set +e
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --timeout 600 "$@") > "$work/ctest.log" 2>&1
tests_status=$?
set -e
tail -n 3 "$work/ctest.log"
if [ -s "$work/differences" ]; then
  echo "VOC2TZX runs compared: $(wc -l < "$work/compared")"
  sort -u "$work/differences"
  echo "Runs that differ: $(sort -u "$work/differences" | wc -l) (kept in $work/runs)"
  exit 1
fi
echo "VOC2TZX runs compared: $(wc -l < "$work/compared" 2>/dev/null || echo 0)"
echo "Every VOC2TZX run gave the same results as '$baseline'."
[ $tests_status -eq 0 ] || { echo "But some tests failed: $work/ctest.log"; exit 1; }
rm -rf "$work"

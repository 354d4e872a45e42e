#!/usr/bin/env bash
# Cross-builds the 32-bit Windows release: dist/Reelmate-windows/ with
# Reelmate.exe, VOC2TZX.exe and a short read-me, and the same as a zip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --tests
libs=$("$root/scripts/windows-libs.sh" i686)
"$root/scripts/build.sh" "$root/build-win32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DREELMATE_TESTS=OFF -DREELMATE_WINDOWS_LIBS="$libs"

out=$root/dist/Reelmate-windows
rm -rf "$out"
mkdir -p "$out"
cp "$root/build-win32/bin/Reelmate.exe" "$root/build-win32/bin/VOC2TZX.exe" "$out/"
i686-w64-mingw32-strip "$out/Reelmate.exe" "$out/VOC2TZX.exe"
sed 's/$/\r/' > "$out/README.txt" <<'TEXT'
Reelmate 0.1 for Windows

Reelmate turns recordings of Amstrad CPC cassettes (.VOC) into tape images
(.CDT) that emulators load. Keep Reelmate.exe and VOC2TZX.exe together in one
folder. Start Reelmate.exe, pick the recording with the "..." button beside
"Input VOC:", choose a name under "Output CDT:", press "Try Convert" to read
the converter's report, and "Make Final" to store the tape image.

The recording and the tape image are used in Reelmate's working folder: start
Reelmate from the folder your recordings are in (for instance with a
shortcut whose "Start in" is that folder).

VOC2TZX.exe also reads WAV (any sample format, RF64 and W64 too), FLAC,
AIFF, Ogg and CSW recordings, and runs on its own: VOC2TZX --help lists its
options.
TEXT
(cd "$root/dist" && rm -f Reelmate-windows.zip && cmake -E tar cf Reelmate-windows.zip --format=zip Reelmate-windows)
file "$out/Reelmate.exe" "$out/VOC2TZX.exe"
# One program each, with nothing beside it: Windows' own DLLs only.
for exe in "$out/Reelmate.exe" "$out/VOC2TZX.exe"; do
  dlls=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
  echo "$(basename "$exe") needs: $dlls"
  for dll in $dlls; do
    case ${dll,,} in
      kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | comdlg32.dll | advapi32.dll | shell32.dll | \
        ole32.dll | msvcrt.dll | ws2_32.dll | uxtheme.dll | shlwapi.dll) ;;
      *) echo "release: $(basename "$exe") needs $dll, which Windows does not have." >&2; exit 1 ;;
    esac
  done
done
echo "release: $out and $root/dist/Reelmate-windows.zip"

#!/usr/bin/env bash
# Cross-builds, with mingw-w64, the static libraries VOC2TZX.exe reads its
# recordings with (libogg, libvorbis, libFLAC, libopus, libsndfile) from Debian's own
# source packages, once: later builds, from any clone, reuse the result.
#   scripts/windows-libs.sh i686|x86_64
# prints the folder (include/, lib/) to give CMake as REELMATE_WINDOWS_LIBS;
#   scripts/windows-libs.sh --source-lists
# prints only the source lists it makes from the machine's apt configuration.
# The cache lives in $REELMATE_CACHE (default ~/.cache/reelmate); a folder is
# named for the architecture, the source versions and the recipe, so an
# update of a package builds anew (and the older build is removed).
set -euo pipefail
arch=${1:?usage: windows-libs.sh i686|x86_64}
case $arch in i686 | x86_64 | --source-lists) ;; *) echo "windows-libs: no such architecture '$arch'; say i686 or x86_64." >&2; exit 1 ;; esac
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${REELMATE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/reelmate}
sources=(libogg libvorbis flac opus libsndfile)
log() { echo "windows-libs: $*" >&2; }

# An apt of our own, which knows the source packages of the archives the
# machine's own apt configuration names; the system's sources stay as they are.
apt_dir=$cache/apt
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=1"
  -o "APT::Get::Only-Source=true")
# As root, apt would otherwise fetch as its own user into a folder it cannot write.
[ "$(id -u)" -ne 0 ] || apt_options+=(-o "APT::Sandbox::User=root")
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"

# The files named that are there, each ended by an empty line (its last
# line may lack its newline).
files() {
  local file
  for file in "$@"; do [ -f "$file" ] && { cat "$file"; printf '\n\n'; }; done
  return 0
}
# Each "deb" line of the one-line lists as its "deb-src" line.
source_lines() {
  files "$@" | sed -n 's/^[[:space:]]*deb[[:space:]]\{1,\}/deb-src /p'
}
# Each deb822 entry whose Types has "deb" as an entry of Types "deb-src"
# (comments dropped, an entry that is not Enabled left out).
source_entries() {
  files "$@" | awk '
    function flush() { if (binary && enabled && stanza != "") printf "%s\n", stanza; stanza = ""; binary = 0; enabled = 1 }
    BEGIN { enabled = 1 }
    /^[[:space:]]*$/ { flush(); next }
    /^#/ { next }
    tolower($1) == "types:" { for (i = 2; i <= NF; ++i) if ($i == "deb") binary = 1; $0 = "Types: deb-src" }
    tolower($1) == "enabled:" && tolower($2) == "no" { enabled = 0 }
    { stanza = stanza $0 "\n" }
    END { flush() }'
}
eval "$(apt-config shell system_list Dir::Etc::SourceList/f system_parts Dir::Etc::SourceParts/d)"
shopt -s nullglob
source_lines "$system_list" "$system_parts"*.list > "$apt_dir/sources.list.new"
source_entries "$system_parts"*.sources > "$apt_dir/sources.list.d/machine.sources.new"
shopt -u nullglob
if [ ! -s "$apt_dir/sources.list.new" ] && [ ! -s "$apt_dir/sources.list.d/machine.sources.new" ]; then
  log "the machine's apt configuration names no package archive (no 'deb' line in $system_list" \
    "or ${system_parts}*.list, no 'Types: deb' entry in ${system_parts}*.sources); add Debian's, then run this again."
  exit 1
fi
mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
mv "$apt_dir/sources.list.d/machine.sources.new" "$apt_dir/sources.list.d/machine.sources"
if [ "$arch" = --source-lists ]; then
  cat "$apt_dir/sources.list" "$apt_dir/sources.list.d/machine.sources"
  exit 0
fi

# The versions to build: from the lists as last fetched, fetched when there
# are none yet or they do not know a package.
versions() {
  local name version out=""
  for name in "${sources[@]}"; do
    version=$(apt-cache "${apt_options[@]}" showsrc "$name" 2> /dev/null |
      sed -n 's/^Version: //p' | sort -V | tail -n 1)
    [ -n "$version" ] || return 1
    out+="$name=$version "
  done
  echo "$out"
}
if ! known=$(versions); then
  log "fetching Debian's lists of source packages"
  apt-get "${apt_options[@]}" update -q > "$apt_dir/update.log" 2>&1 ||
    { cat "$apt_dir/update.log" >&2; log "could not fetch Debian's source lists; see above."; exit 1; }
  known=$(versions) || { log "Debian's source lists lack one of: ${sources[*]}."; exit 1; }
fi
# Raised whenever the way of building below changes.
recipe=1
stamp=$(echo "$arch $known $recipe" | sha256sum | cut -c1-12)
prefix=$cache/windows-libs/$arch-$stamp
if [ -f "$prefix/done" ]; then
  echo "$prefix"
  exit 0
fi

log "building ${known}for $arch into $prefix (once)"
work=$(mktemp -d "$cache/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/prefix
mkdir -p "$stage"
# The project's toolchain, which also finds what the earlier libraries installed.
toolchain=$work/toolchain.cmake
# FLAC__NO_DLL: libsndfile calls a static libFLAC, not one in a DLL.
printf 'include(%s)\nlist(APPEND CMAKE_FIND_ROOT_PATH %s)\nstring(APPEND CMAKE_C_FLAGS_INIT " -DFLAC__NO_DLL")\n' \
  "$root/cmake/mingw-$arch.cmake" "$stage" > "$toolchain"
(cd "$work" && for package in $known; do
  apt-get "${apt_options[@]}" source -q --download-only "$package" > /dev/null
done)
(cd "$work" && for dsc in *.dsc; do dpkg-source --no-check -x "$dsc" > /dev/null; done)

build() {
  local name=$1
  shift
  local dir
  dir=$(find "$work" -maxdepth 1 -type d -name "$name-*" | head -n 1)
  [ -n "$dir" ] || { log "the source of $name did not unpack."; exit 1; }
  # pkg-config sees only what was built here, never the system's own libraries.
  PKG_CONFIG_LIBDIR=$stage/lib/pkgconfig PKG_CONFIG_PATH= cmake -S "$dir" -B "$dir/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -DCMAKE_POLICY_DEFAULT_CMP0074=NEW "$@" > "$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log" >&2; log "$name did not configure."; exit 1; }
  cmake --build "$dir/build" --parallel "$(nproc)" > "$dir/build.log" 2>&1 ||
    { tail -n 40 "$dir/build.log" >&2; log "$name did not build."; exit 1; }
  cmake --install "$dir/build" > /dev/null
}
build libogg -DINSTALL_DOCS=OFF
build libvorbis
build flac -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
  -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF
# Opus's CMake files are incomplete in its release; its configure script is whole.
build_configure() {
  local name=$1
  shift
  local dir
  dir=$(find "$work" -maxdepth 1 -type d -name "$name-*" | head -n 1)
  [ -n "$dir" ] || { log "the source of $name did not unpack."; exit 1; }
  local flags=-O2
  [ "$arch" = i686 ] && flags="-O2 -msse2 -mfpmath=sse"
  (cd "$dir" && ./configure --host="$arch-w64-mingw32" --prefix="$stage" --disable-shared --enable-static \
    CC="$arch-w64-mingw32-gcc-posix" CFLAGS="$flags" "$@" > configure.log 2>&1) ||
    { tail -n 40 "$dir/configure.log" >&2; log "$name did not configure."; exit 1; }
  make -C "$dir" -j"$(nproc)" install > "$dir/build.log" 2>&1 ||
    { tail -n 40 "$dir/build.log" >&2; log "$name did not build."; exit 1; }
}
build_configure opus --disable-doc --disable-extra-programs --disable-stack-protector
build libsndfile -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF \
  -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF -DBUILD_REGTEST=OFF

rm -rf "$cache/windows-libs/$arch-"*
mkdir -p "$(dirname "$prefix")"
mv "$stage" "$prefix"
echo "$known" > "$prefix/done"
echo "$prefix"

#!/usr/bin/env bash
# Cross-builds libsndfile and the codecs it reads through, and libsoxr (the
# resampler of split --rate), as static libraries for 32-bit Windows, from
# Debian's own source packages:
#
#   cmake/build-win32-deps.sh PREFIX
#
# apt fetches each source package with a deb-src entry of our own (in a
# private apt state, so the system's lists are left alone) and checks it
# against the signed Sources index, as apt does for every download. Each
# package is built with its own build system (autotools; CMake for libsoxr) and the mingw-w64
# toolchain, and installed into PREFIX. Nothing is patched beyond Debian's
# own patches, which dpkg-source applies, and autoreconf, as Debian's own
# builds run it.
#
# PREFIX/.inputs records what went in (this script and the packages'
# versions); a rerun with the same inputs builds nothing.
set -euo pipefail

prefix=$(realpath -m "${1:?usage: build-win32-deps.sh PREFIX}")
here=$(cd "$(dirname "$0")" && pwd)
host=i686-w64-mingw32
jobs=$(nproc)
# The order is the link order's reverse: each needs those before it.
packages=(libogg libvorbis flac opus mpg123 lame libsndfile libsoxr)

work="$prefix.work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
# The machine's deb lines, turned into deb-src lines.
sources="$work/apt/sources.list"
: >"$sources"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  case "$f" in
    *.sources)
      awk '/^Types:/ {print "Types: deb-src"; next} {print}' "$f" >"$work/apt/$(basename "$f")"
      ;;
    *.list)
      sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' "$f" >>"$sources"
      ;;
  esac
done
apt_options=(-o "Dir::Etc::sourcelist=$sources" -o "Dir::Etc::sourceparts=$work/apt"
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
             -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root" -o "APT::Get::List-Cleanup=0")

echo "== win32 deps: looking up Debian's source packages"
apt-get "${apt_options[@]}" -qq update
# The pkg-config files name the prefix, so a moved prefix is built anew.
inputs="prefix $prefix script $(sha256sum "$0" | cut -d' ' -f1)"
declare -A version
for p in "${packages[@]}"; do
  version[$p]=$(apt-cache "${apt_options[@]}" showsrc "$p" | awk '/^Version:/ {print $2; exit}')
  [ -n "${version[$p]}" ] || { echo "build-win32-deps: no source package $p" >&2; exit 1; }
  inputs+=" $p=${version[$p]}"
done
inputs+=" $($host-gcc-posix --version 2>/dev/null | head -1 || $host-gcc --version | head -1)"
if [ -f "$prefix/.inputs" ] && [ "$(cat "$prefix/.inputs")" = "$inputs" ] && [ -f "$prefix/lib/libsndfile.a" ] &&
   [ -f "$prefix/lib/libsoxr.a" ]; then
  echo "== win32 deps: $prefix is up to date"
  exit 0
fi
rm -rf "$prefix"
mkdir -p "$prefix"

cc=$host-gcc
command -v $host-gcc-posix >/dev/null && cc=$host-gcc-posix
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export PKG_CONFIG_PATH=
export CPPFLAGS="-I$prefix/include"
export LDFLAGS="-L$prefix/lib"
export CFLAGS="-O2"

fetch() {  # fetch PACKAGE: its checked source tree, unpacked with Debian's patches
  local p=$1 dir dsc missing
  # apt checks each file against the signed Sources index as it downloads
  # it. An upstream signature (.asc) that the mirror lacks is the one file
  # it may miss; the tarballs themselves must all be there.
  (cd "$work/src" && apt-get "${apt_options[@]}" -qq source --download-only "$p=${version[$p]}" >/dev/null 2>"$work/$p.fetch.log") || true
  dsc=$(ls "$work/src/${p}_"*.dsc 2>/dev/null | head -1)
  [ -n "$dsc" ] || { echo "build-win32-deps: apt could not fetch $p:" >&2; cat "$work/$p.fetch.log" >&2; exit 1; }
  missing=$(awk '/^Files:/ {f = 1; next} /^[^ ]/ {f = 0} f {print $3}' "$dsc" | grep -v '\.asc$' |
            while read -r file; do [ -f "$work/src/$file" ] || echo "$file"; done)
  [ -z "$missing" ] || { echo "build-win32-deps: apt could not fetch $missing:" >&2; cat "$work/$p.fetch.log" >&2; exit 1; }
  dir="$work/src/$p"
  rm -rf "$dir"
  # The hashes were checked by apt; no keyring here holds the uploader's key.
  dpkg-source --no-check -x "$dsc" "$dir" >/dev/null
  echo "$dir"
}

configure_and_install() {  # DIR CONFIGURE-ARGS...: an autotools build into PREFIX
  local dir=$1
  shift
  # Debian's patches touch the autotools inputs; regenerate as dh_autoreconf does.
  (cd "$dir" && autoreconf -fi >"$work/$(basename "$dir").autoreconf.log" 2>&1 && ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared \
      CC="$cc" "$@" >"$work/$(basename "$dir").configure.log" 2>&1 &&
    make -j "$jobs" >"$work/$(basename "$dir").make.log" 2>&1 &&
    make install >>"$work/$(basename "$dir").make.log" 2>&1) || {
    echo "build-win32-deps: $(basename "$dir") failed; the logs are in $work" >&2
    tail -n 20 "$work/$(basename "$dir")".*.log >&2
    exit 1
  }
}

cmake_and_install() {  # DIR CMAKE-ARGS...: a CMake build into PREFIX, static, for Windows
  local dir=$1
  shift
  (cmake -S "$dir" -B "$dir/build" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@" \
      >"$work/$(basename "$dir").configure.log" 2>&1 &&
    cmake --build "$dir/build" -j "$jobs" >"$work/$(basename "$dir").make.log" 2>&1 &&
    cmake --install "$dir/build" >>"$work/$(basename "$dir").make.log" 2>&1) || {
    echo "build-win32-deps: $(basename "$dir") failed; the logs are in $work" >&2
    tail -n 20 "$work/$(basename "$dir")".*.log >&2
    exit 1
  }
}

for p in "${packages[@]}"; do
  echo "== win32 deps: $p ${version[$p]}"
  dir=$(fetch "$p")
  case $p in
    libogg) configure_and_install "$dir" ;;
    libvorbis) configure_and_install "$dir" --disable-docs --disable-examples --disable-oggtest ;;
    flac) configure_and_install "$dir" --disable-cpplibs --disable-programs --disable-examples --disable-doxygen-docs \
            --disable-xmms-plugin --disable-oggtest --disable-thorough-tests --disable-stack-smash-protection ;;
    opus) configure_and_install "$dir" --disable-doc --disable-extra-programs --disable-stack-protector ;;
    mpg123) configure_and_install "$dir" --with-cpu=generic --disable-components --enable-libmpg123 \
              --with-default-audio=dummy --disable-modules ;;
    lame) configure_and_install "$dir" --disable-frontend --disable-gtktest --disable-decoder ;;
    # FLAC's headers import from a DLL unless told that it is linked static.
    libsndfile) CPPFLAGS="$CPPFLAGS -DFLAC__NO_DLL" configure_and_install "$dir" --disable-full-suite --disable-sqlite --disable-alsa \
                  --enable-external-libs --enable-mpeg ;;
    libsoxr) cmake_and_install "$dir" -DWITH_OPENMP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
               -DWITH_LSR_BINDINGS=OFF ;;
  esac
done
echo "$inputs" >"$prefix/.inputs"
rm -rf "$work/src"
echo "== win32 deps: installed into $prefix"

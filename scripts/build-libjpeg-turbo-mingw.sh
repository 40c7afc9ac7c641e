#!/usr/bin/env bash
# Builds a static libjpeg-turbo (libjpeg and TurboJPEG APIs, with its SIMD code) for 64-bit Windows from
# Debian's source package, into PREFIX, with the licence texts of that source beside it
# (PREFIX/share/doc/libjpeg-turbo: LICENSE.md, README.ijg, Debian's copyright file and the package
# version), which the release's notices quote. Does nothing when PREFIX already holds all of it, so
# later builds reuse it. The CMake configure step of the Windows build calls this.
#
#   scripts/build-libjpeg-turbo-mingw.sh PREFIX
set -euo pipefail

prefix=$(realpath -m "$1")
doc="$prefix/share/doc/libjpeg-turbo"
built() {
  [ -f "$prefix/lib/libturbojpeg.a" ] && [ -f "$prefix/include/turbojpeg.h" ] && [ -f "$prefix/include/jpeglib.h" ] &&
    [ -f "$doc/LICENSE.md" ] && [ -f "$doc/README.ijg" ] && [ -f "$doc/copyright" ] && [ -f "$doc/version" ]
}
built && exit 0
# The development and release builds share one PREFIX: whoever comes second waits here for the
# first, then finds the library built.
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
built && exit 0

here=$(cd "$(dirname "$0")/.." && pwd)
work="$prefix.work"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
echo "Building libjpeg-turbo for Windows from Debian's source package (first build only)..." >&2
# apt-get source unpacks the package with Debian's patches applied (dpkg-source). Downloading as
# root makes apt say so on stderr; the warning is harmless.
apt-get source -qq libjpeg-turbo >/dev/null 2>apt-source.log || { cat apt-source.log >&2; exit 1; }
src=$(find . -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
[ -n "$src" ] || { echo "apt-get source libjpeg-turbo gave no source tree" >&2; exit 1; }

# The library's version string carries a build date; taking it from the package's changelog
# instead of today keeps the library, and the release built with it, the same on every day.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Timestamp)
export SOURCE_DATE_EPOCH

# REQUIRE_SIMD: a missing nasm must fail the build, not quietly give a slow encoder.
cmake -S "$src" -B build -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF \
  -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm >build.log 2>&1 || { cat build.log >&2; exit 1; }
cmake --build build --target turbojpeg-static >>build.log 2>&1 || { tail -n 50 build.log >&2; exit 1; }
mkdir -p "$prefix/lib" "$prefix/include"
# The static TurboJPEG library holds all of libjpeg too; its headers come from the source tree
# and (jconfig.h) the build.
cp "$src/turbojpeg.h" "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" build/jconfig.h "$prefix/include/"
cp build/libturbojpeg.a "$prefix/lib/"
mkdir -p "$doc"
cp "$src/LICENSE.md" "$src/README.ijg" "$src/debian/copyright" "$doc/"
dpkg-parsechangelog -l "$src/debian/changelog" -S Version >"$doc/version"
cd /
rm -rf "$work"

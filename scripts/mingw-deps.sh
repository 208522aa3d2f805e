#!/usr/bin/env bash
# Builds static mingw-w64 (x86_64) libraries of libsodium, zlib and libzip for the Windows
# cross build. Debian packages none of them for mingw, so they are compiled from Debian's
# own source packages (`apt-get source`; scripts/setup.sh adds the deb-src entry). Nothing
# is fetched from anywhere else.
#
# Usage: mingw-deps.sh PREFIX
#   PREFIX receives include/ and lib/ (libsodium.a, libz.a, libzip.a). A stamp in PREFIX
#   names the recipe it was built with; when it matches, the script returns at once, so
#   the libraries are built once per build folder and again only when this recipe changes.
# Environment: MINGW_CC (default x86_64-w64-mingw32-gcc-posix), the C cross compiler.
set -euo pipefail

prefix=${1:?usage: mingw-deps.sh PREFIX}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
host=x86_64-w64-mingw32
cc=${MINGW_CC:-${host}-gcc-posix}
ar=${host}-ar
ranlib=${host}-ranlib
script_dir=$(cd "$(dirname "$0")" && pwd)
recipe=$(sha256sum "$script_dir/mingw-deps.sh" | cut -d' ' -f1)
stamp=$prefix/stamp

# One build at a time per prefix: a second configure waits and then finds the stamp.
exec 9>"$prefix/.lock"
flock 9

if [ -f "$stamp" ] && [ "$(head -n1 "$stamp")" = "recipe $recipe" ]; then
  exit 0
fi

log() { echo "mingw-deps: $*" >&2; }
for tool in "$cc" "$ar" "$ranlib" apt-get dpkg-source autoreconf make cmake; do
  command -v "$tool" >/dev/null || { log "missing tool: $tool (run scripts/setup.sh)"; exit 1; }
done

rm -rf "$prefix/include" "$prefix/lib" "$prefix/src" "$stamp"
mkdir -p "$prefix/include" "$prefix/lib" "$prefix/src"
src=$prefix/src
jobs=2

log "fetching Debian source packages (libsodium, zlib, libzip)"
(cd "$src" && apt-get source -qq libsodium zlib libzip >"$src/apt-source.log" 2>&1) || {
  cat "$src/apt-source.log" >&2
  log "apt-get source failed; scripts/setup.sh adds the deb-src entry and updates the lists"
  exit 1
}
dir_of() { find "$src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n1; }
sodium_dir=$(dir_of libsodium)
zlib_dir=$(dir_of zlib)
zip_dir=$(dir_of libzip)

# zlib: the handful of C files compiled straight into libz.a (its own build files make a
# DLL and name the static archive differently on Windows).
log "building zlib in $zlib_dir"
mkdir -p "$src/zlib-obj"
for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
         inftrees trees uncompr zutil; do
  "$cc" -O2 -c "$zlib_dir/$f.c" -o "$src/zlib-obj/$f.o"
done
"$ar" rcs "$prefix/lib/libz.a" "$src"/zlib-obj/*.o
"$ranlib" "$prefix/lib/libz.a"
cp "$zlib_dir/zlib.h" "$zlib_dir/zconf.h" "$prefix/include/"

# libsodium: autotools. autoreconf directly, because the upstream autogen.sh would
# download config.guess/config.sub.
log "building libsodium in $sodium_dir"
(
  cd "$sodium_dir"
  autoreconf -fi >"$src/sodium-autoreconf.log" 2>&1
  ./configure --host="$host" --prefix="$prefix" CC="$cc" CFLAGS="-O2" \
      --disable-shared --enable-static --disable-ssp --disable-dependency-tracking \
      >"$src/sodium-configure.log" 2>&1
  make -j"$jobs" >"$src/sodium-make.log" 2>&1
  make install >"$src/sodium-install.log" 2>&1
) || { log "libsodium failed; logs in $src"; tail -n 30 "$src"/sodium-*.log >&2; exit 1; }

# libzip: CMake, static, deflate only (no bzip2/lzma, no crypto back-end, no tools).
log "building libzip in $zip_dir"
cat >"$src/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_RC_COMPILER ${host}-windres)
set(CMAKE_FIND_ROOT_PATH $prefix /usr/$host)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
(
  cmake -S "$zip_dir" -B "$src/libzip-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$src/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
      -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
      -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
      -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
      -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
      >"$src/libzip-configure.log" 2>&1
  cmake --build "$src/libzip-build" -j "$jobs" >"$src/libzip-build.log" 2>&1
  cmake --install "$src/libzip-build" >"$src/libzip-install.log" 2>&1
) || { log "libzip failed; logs in $src"; tail -n 30 "$src"/libzip-*.log >&2; exit 1; }

for lib in libsodium.a libz.a libzip.a; do
  [ -f "$prefix/lib/$lib" ] || { log "expected $prefix/lib/$lib after the build"; exit 1; }
done

{
  echo "recipe $recipe"
  for d in "$sodium_dir" "$zlib_dir" "$zip_dir"; do
    (cd "$d" && echo "$(dpkg-parsechangelog -S Source) $(dpkg-parsechangelog -S Version)")
  done
} >"$stamp"
# The sources and objects are not needed once installed.
rm -rf "$src"
log "done: $(tail -n +2 "$stamp" | paste -sd',' )"

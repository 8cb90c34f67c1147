#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian machine:
# Debian packages, then Debian source packages built with MinGW into a prefix cached
# outside the clone. Idempotent: a second run with the same package versions does nothing.
set -euo pipefail

DEPS_DIR=${ORVEL_DEPS_DIR:-/var/cache/orvel-deps}
PREFIX="$DEPS_DIR/prefix"
SRC="$DEPS_DIR/src"
STAMPS="$DEPS_DIR/stamps"
JOBS=$(nproc)
TRIPLE=x86_64-w64-mingw32
CC=$TRIPLE-gcc-posix
CXX=$TRIPLE-g++-posix
HERE=$(cd "$(dirname "$0")/.." && pwd)
TOOLCHAIN="$HERE/cmake/mingw-w64-x86_64.cmake"

PACKAGES=(
  mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  wine wine64 xvfb xauth x11-utils imagemagick
  libz-mingw-w64-dev libstb-dev googletest osslsigncode 7zip unzip bc
  python3 cmake ninja-build make dpkg-dev iproute2 util-linux openssl
  xdotool x11-apps fonts-wqy-microhei unicode-data python3-six
)

export DEBIAN_FRONTEND=noninteractive

# Binary packages first: deriving the source list below needs python3 from this list.
need_apt=0
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need_apt=1
done
if [ "$need_apt" = 1 ]; then
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${PACKAGES[@]}"
fi

# Source packages come from the same mirrors as the machine's binary packages.
SRC_LIST=/etc/apt/sources.list.d/orvel-deb-src.sources
if [ ! -f "$SRC_LIST" ]; then
  python3 - "$SRC_LIST" <<'PY'
import glob, re, sys
stanzas = []
for path in sorted(glob.glob('/etc/apt/sources.list.d/*.sources')):
    if path == sys.argv[1]:
        continue
    for stanza in open(path).read().strip().split('\n\n'):
        lines = [l for l in stanza.splitlines() if l.strip() and not l.startswith('#')]
        if not any(re.match(r'Types:.*\bdeb\b', l) for l in lines):
            continue
        if any(re.match(r'Enabled:\s*no', l, re.I) for l in lines):
            continue
        if not any(re.match(r'URIs:.*debian', l) for l in lines):
            continue
        stanzas.append('\n'.join(re.sub(r'^Types:.*', 'Types: deb-src', l) for l in lines))
legacy = []
try:
    for l in open('/etc/apt/sources.list'):
        if re.match(r'\s*deb\s', l) and 'debian' in l:
            legacy.append(re.sub(r'^\s*deb\s', 'deb-src ', l.rstrip()))
except FileNotFoundError:
    pass
if legacy:
    open('/etc/apt/sources.list.d/orvel-deb-src.list', 'w').write('\n'.join(legacy) + '\n')
open(sys.argv[1], 'w').write('\n\n'.join(stanzas) + '\n')
PY
  apt-get update -q
fi

mkdir -p "$PREFIX/include" "$PREFIX/lib" "$PREFIX/bin" "$SRC" "$STAMPS"

# Downloads and unpacks a source package; tries the candidate versions newest first,
# since a security suite may list a version its mirror does not hold.
# Prints the unpacked directory.
fetch_source() {
  local pkg=$1 ver dir
  for ver in $(apt-cache showsrc "$pkg" | awk '/^Version:/{print $2}' | sort -Vru); do
    dir=$(ls -d "$SRC/$pkg-$ver"/*/ 2>/dev/null | head -1 || true)
    if [ -n "$dir" ]; then echo "$ver ${dir%/}"; return 0; fi
    rm -rf "$SRC/$pkg-$ver.tmp"; mkdir -p "$SRC/$pkg-$ver.tmp"
    if (cd "$SRC/$pkg-$ver.tmp" && apt-get source -q "$pkg=$ver" >/dev/null 2>&1); then
      mv "$SRC/$pkg-$ver.tmp" "$SRC/$pkg-$ver"
      dir=$(ls -d "$SRC/$pkg-$ver"/*/ | head -1)
      echo "$ver ${dir%/}"; return 0
    fi
    rm -rf "$SRC/$pkg-$ver.tmp"
  done
  echo "setup: no source of $pkg could be fetched" >&2
  return 1
}

# Runs build_<recipe> (the recipe defaults to the package's name) on the package's source
# unless the recipe's stamp holds this package version. A recipe that changes what it
# makes takes a new name, so that a cache shared with older checkouts keeps both.
build_dep() {
  local pkg=$1 recipe=${2:-$1} got ver dir
  got=$(fetch_source "$pkg")
  ver=${got%% *}; dir=${got#* }
  if [ -f "$STAMPS/$recipe" ] && [ "$(cat "$STAMPS/$recipe")" = "$ver" ]; then return 0; fi
  echo "setup: building $recipe from $pkg $ver with MinGW"
  "build_$recipe" "$dir"
  echo "$ver" > "$STAMPS/$recipe"
}

cmake_dep() {
  local dir=$1; shift
  rm -rf "$dir/_mingw"
  cmake -S "$dir" -B "$dir/_mingw" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$dir/_mingw" -j "$JOBS" >/dev/null
  cmake --install "$dir/_mingw" >/dev/null
}

# The shipped programs link these libraries; built with every function and datum in a
# section of its own, their links keep only what they call. Code off the hot paths is
# also optimised for size; zlib keeps -O2, since installs inflate whole packages with it.
SIZE_FLAGS="-Os -ffunction-sections -fdata-sections"
SECTION_FLAGS="-O2 -ffunction-sections -fdata-sections"

build_cjson_os() {
  local dir=$1
  $CC $SIZE_FLAGS -std=c89 -c "$dir/cJSON.c" -o "$dir/cJSON_os.o"
  rm -f "$PREFIX/lib/libcjson_os.a"
  $TRIPLE-ar rcs "$PREFIX/lib/libcjson_os.a" "$dir/cJSON_os.o"
  mkdir -p "$PREFIX/include/cjson"
  cp "$dir/cJSON.h" "$PREFIX/include/cjson/"
}

build_libjsoncpp_os() {
  local dir=$1 obj=$1/_mingw_os f
  rm -rf "$obj"; mkdir -p "$obj"
  for f in json_reader json_value json_writer; do
    $CXX $SIZE_FLAGS -std=c++17 -I"$dir/include" -c "$dir/src/lib_json/$f.cpp" -o "$obj/$f.o"
  done
  rm -f "$PREFIX/lib/libjsoncpp_os.a"
  $TRIPLE-ar rcs "$PREFIX/lib/libjsoncpp_os.a" "$obj"/*.o
  mkdir -p "$PREFIX/include/json"
  cp "$dir"/include/json/*.h "$PREFIX/include/json/"
}

build_libzstd() {
  cmake_dep "$1/build/cmake" -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF \
    -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_MULTITHREAD_SUPPORT=OFF
}

build_mbedtls() {
  cmake_dep "$1" -DENABLE_TESTING=OFF -DENABLE_PROGRAMS=OFF -DMBEDTLS_FATAL_WARNINGS=OFF
}

build_zlib_os() {
  local dir=$1 obj=$1/_mingw_os f
  rm -rf "$obj"; mkdir -p "$obj/minizip"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil; do
    $CC $SECTION_FLAGS -c "$dir/$f.c" -o "$obj/$f.o"
  done
  for f in ioapi unzip zip iowin32; do
    $CC $SECTION_FLAGS -I"$dir" -c "$dir/contrib/minizip/$f.c" -o "$obj/minizip/$f.o"
  done
  rm -f "$PREFIX/lib/libz_os.a" "$PREFIX/lib/libminizip_os.a"
  $TRIPLE-ar rcs "$PREFIX/lib/libz_os.a" "$obj"/*.o
  $TRIPLE-ar rcs "$PREFIX/lib/libminizip_os.a" "$obj"/minizip/*.o
  cp "$dir/zlib.h" "$dir/zconf.h" "$PREFIX/include/"
  mkdir -p "$PREFIX/include/minizip"
  cp "$dir"/contrib/minizip/{ioapi,unzip,zip,iowin32}.h "$PREFIX/include/minizip/"
}

# Only the 7z format's extract-only plugin (all its codecs and its AES cipher): the
# installer opens nothing else, and the full plugin would be most of its size. The C
# codecs keep 7-Zip's -O2; its C++ glue is optimised for size.
build_7zip_extract_os() {
  local dir=$1/CPP/7zip/Bundles/Format7zExtract
  (cd "$dir" && rm -rf _o_os && make -f "$HERE/tools/7zip-extract.mak" -j "$JOBS" IS_MINGW=1 IS_X64=1 \
     CC="$CC" CXX="$CXX" RC="$TRIPLE-windres" MY_ARCH= O=_o_os \
     CXXFLAGS_EXTRA="$SIZE_FLAGS" FLAGS_BASE="-Wl,--gc-sections" >/dev/null)
  $TRIPLE-strip -o "$PREFIX/bin/7zxa_os.dll" "$dir/_o_os/7zxa.dll"
  # The installer's 7z client compiles 7-Zip's own interface headers from this tree.
  ln -sfn "$1" "$DEPS_DIR/7zip-src"
}

build_tinyxml2_os() {
  local dir=$1
  $CXX $SIZE_FLAGS -c "$dir/tinyxml2.cpp" -o "$dir/tinyxml2_os.o"
  rm -f "$PREFIX/lib/libtinyxml2_os.a"
  $TRIPLE-ar rcs "$PREFIX/lib/libtinyxml2_os.a" "$dir/tinyxml2_os.o"
  cp "$dir/tinyxml2.h" "$PREFIX/include/"
}

# RE2 for the SDK's URL matcher, which runs on the host's threads: -O2. Debian's source
# leaves out the generated Unicode and Perl class tables; they are made here, as Debian
# makes them, from its unicode-data and RE2's own generators.
build_re2_os() {
  local dir=$1 obj=$1/_mingw_os f pids=()
  (cd "$dir" && perl re2/make_perl_groups.pl > re2/perl_groups.cc &&
     python3 re2/make_unicode_casefold.py > re2/unicode_casefold.cc &&
     python3 re2/make_unicode_groups.py > re2/unicode_groups.cc)
  rm -rf "$obj"; mkdir -p "$obj"
  for f in util/rune util/strutil re2/bitstate re2/compile re2/dfa re2/filtered_re2 \
           re2/mimics_pcre re2/nfa re2/onepass re2/parse re2/perl_groups re2/prefilter \
           re2/prefilter_tree re2/prog re2/re2 re2/regexp re2/set re2/simplify \
           re2/stringpiece re2/tostring re2/unicode_casefold re2/unicode_groups; do
    # WINVER selects its slim reader/writer locks over a plain mutex.
    $CXX $SECTION_FLAGS -std=c++17 -DNDEBUG -DWINVER=0x0A00 -D_WIN32_WINNT=0x0A00 -w \
      -I"$dir" -c "$dir/$f.cc" -o "$obj/${f//\//_}.o" & pids+=($!)
  done
  for f in "${pids[@]}"; do wait "$f"; done
  rm -f "$PREFIX/lib/libre2_os.a"
  $TRIPLE-ar rcs "$PREFIX/lib/libre2_os.a" "$obj"/*.o
  mkdir -p "$PREFIX/include/re2"
  cp "$dir"/re2/{re2,set,stringpiece}.h "$PREFIX/include/re2/"
}

# The big one first in the background: it dominates on a small machine.
build_dep 7zip 7zip_extract_os & p7z=$!
for pkg in cjson:cjson_os libjsoncpp:libjsoncpp_os libzstd mbedtls zlib:zlib_os \
           tinyxml2:tinyxml2_os re2:re2_os; do
  build_dep "${pkg%%:*}" "${pkg#*:}"
done
wait $p7z

echo "setup: dependencies ready in $PREFIX"

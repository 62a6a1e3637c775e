#!/usr/bin/env bash
# Cross-builds the third-party libraries of the Windows build into PREFIX (default
# build-windows/deps): Brotli from Debian's source package, GoogleTest from Debian's googletest
# sources, and nlohmann-json's headers as Debian ships them. Idempotent: a finished PREFIX is left alone.
# Needs what scripts/setup.sh installs (mingw-w64, the source-package entry, googletest, nlohmann-json).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="$(realpath -m "${1:-$here/build-windows/deps}")"
toolchain="$here/cmake/mingw-w64-x86_64.cmake"
stamp="$prefix/.complete"
if [ -f "$stamp" ]; then
  exit 0
fi

work="$prefix/work"
mkdir -p "$work"
jobs="${FW_JOBS:-8}"

cross_build() {  # source dir, build dir, extra cmake arguments...
  local src="$1" bld="$2"
  shift 2
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$bld.log" 2>&1 \
    || { cat "$bld.log" >&2; return 1; }
  cmake --build "$bld" -j "$jobs" >>"$bld.log" 2>&1 || { tail -50 "$bld.log" >&2; return 1; }
  cmake --install "$bld" >>"$bld.log" 2>&1 || { tail -50 "$bld.log" >&2; return 1; }
}

echo "windows-deps: Brotli from its Debian source package"
brotli_src=$(find "$work" -maxdepth 1 -type d -name 'brotli-*' | head -1)
if [ -z "$brotli_src" ]; then
  (cd "$work" && apt-get source -qq brotli >"$work/brotli-source.log" 2>&1) \
    || { cat "$work/brotli-source.log" >&2; echo "windows-deps: run scripts/setup.sh first (it adds the source entry)" >&2; exit 1; }
  brotli_src=$(find "$work" -maxdepth 1 -type d -name 'brotli-*' | head -1)
fi
cross_build "$brotli_src" "$work/brotli-build" -DBROTLI_DISABLE_TESTS=ON

echo "windows-deps: GoogleTest from /usr/src/googletest"
cross_build /usr/src/googletest "$work/googletest-build" -DINSTALL_GTEST=ON

echo "windows-deps: nlohmann-json headers"
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

touch "$stamp"
echo "windows-deps: done in $prefix"

#!/usr/bin/env bash
# Cross-builds the Windows side (the `windows` preset) and runs its tests under Wine, on a fresh
# Wine prefix and an Xvfb display: the platform tests, then the unit test programs that build for
# Windows (one per folder of tests/unit).
# Extra arguments go to each test program (e.g. --gtest_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows

wine="$(command -v wine64 || true)"
if [ -z "$wine" ]; then wine=/usr/lib/wine/wine64; fi

prefix="$(mktemp -d "${TMPDIR:-/tmp}/finwhirl-wine.XXXXXX")"
cleanup() {
  WINEPREFIX="$prefix/wine" /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

# A home of its own: a new prefix links the user's Documents to $HOME/Documents, where the
# program writes its debug log; the tests must neither read nor disturb another run's.
mkdir -p "$prefix/home"
export HOME="$prefix/home" WINEPREFIX="$prefix/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The first start of a prefix sets it up; do it before the tests so none of them waits for it.
# A new prefix says Windows 7; the program needs Windows 10, so the prefix is told to be that.
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  "$1" wineboot -i >/dev/null 2>&1
  "$1" winecfg -v win10 >/dev/null 2>&1
  wine="$1"
  shift
  status=0
  for program in build-windows/bin/wine_platform_tests.exe build-windows/bin/wine_unit_*.exe; do
    echo "test-windows: $(basename "$program" .exe)"
    "$wine" "$program" "$@" || status=1
  done
  exit $status
' run "$wine" "$@"

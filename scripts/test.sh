#!/usr/bin/env bash
# Builds and runs every test: a plain build, then (in CI, or with FW_SANITIZE_TOO=1) the same
# tests under AddressSanitizer + UndefinedBehaviorSanitizer. Does the whole set-up first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"

werror="${FW_WERROR:-OFF}"
jobs="$(nproc)"

run_suite() {  # build-dir sanitize
  local dir="$1" san="$2"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFW_WERROR="$werror" -DFW_SANITIZE="$san" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
}

if [ "${CI:-}" = "true" ] || [ "${FW_SANITIZE_TOO:-0}" = "1" ]; then
  echo "== host tests under AddressSanitizer + UndefinedBehaviorSanitizer =="
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite "$root/build-asan" ON
fi

# The pages need no host build: they run in headless Chromium against a recorded stand-in host.
echo "== page tests =="
node --import "$root/tests/pages/dist-modules.mjs" --test --test-concurrency="$jobs" "$root"/tests/pages/*.test.mjs

echo "== host tests =="
run_suite "$root/build" OFF

#!/usr/bin/env bash
# Does the set-up, builds finwhirl and starts it. Arguments are passed to the program (it only
# writes them to its start-up report). Stop it with Ctrl+C (or SIGTERM): that asks it to quit
# with exit code 0, as the tray's quit item does.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"

build="${FW_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFW_WERROR="${FW_WERROR:-OFF}" >/dev/null
cmake --build "$build" --target finwhirl -j "$(nproc)"

# Without a display the browser runs headless; without a browser, choose the browser-less engine.
if [ -z "${FINWHIRL_ENGINE:-}" ] && ! command -v "${FINWHIRL_BROWSER:-chromium}" >/dev/null 2>&1; then
  echo "run: no browser found, using FINWHIRL_ENGINE=headless"
  export FINWHIRL_ENGINE=headless
fi
exec "$build/finwhirl" "$@"

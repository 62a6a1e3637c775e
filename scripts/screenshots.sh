#!/usr/bin/env bash
# Makes the README's pictures from the real program with Chromium on a virtual 1920 x 1080 screen
# (Xvfb): the integration test that runs it there keeps its two screenshots, and this script makes
# small copies of them in docs/images. The simulated desktop's icons are logical (the screen does
# not show them): they are drawn on the pond from the simulated desktop's icon list, four 76 x 90
# icons in a column at the left edge, 100 pixels apart.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="${FW_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target finwhirl integration_display -j "$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$build/tests/integration_display" --gtest_filter='AppWindowsOnADisplay.*')

out="$root/docs/images"
mkdir -p "$out"
icons=()
for i in 0 1 2 3; do
  y=$((8 + i * 100))
  icons+=(-draw "roundrectangle 8,$y 84,$((y + 90)) 8,8")
done
convert "$work/screenshots/display_pond.png" -fill 'rgba(230,230,230,0.45)' -stroke 'rgba(255,255,255,0.7)' \
  "${icons[@]}" -resize 960x540 -strip -quality 82 "$out/pond.jpg"
# The settings page: the 680 x 720 client area of the centred settings window, inside the simulated
# frame (7 pixels of border, 30 of title bar and border above).
convert "$work/screenshots/display_settings.png" -crop 680x720+620+191 +repage -resize 50% -strip -quality 85 \
  "$out/settings.jpg"
ls -l "$out/pond.jpg" "$out/settings.jpg"

#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: packages already present are skipped; prints what it installs.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libssl-dev libcurl4-openssl-dev libbrotli-dev brotli
  libgtest-dev libgmock-dev libcpp-httplib-dev libpng-dev
  chromium fonts-noto-cjk nodejs npm openssl ca-certificates
)

# Packages whose program may come from another package (nodejs from another source carries npm,
# and then conflicts with Debian's npm): present when the program is.
declare -A provides=([npm]=npm [nodejs]=node)

missing=()
for p in "${packages[@]}"; do
  if [ -n "${provides[$p]:-}" ] && command -v "${provides[$p]}" >/dev/null 2>&1; then
    continue
  fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi

# Page tests drive the engine through playwright-core (no browser download: it uses the system chromium).
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
pages="$here/tests/pages"
wanted="$(sed -n 's/.*"playwright-core": *"\([^"]*\)".*/\1/p' "$pages/package.json")"
have="$(sed -n 's/^ *"version": *"\([^"]*\)".*/\1/p' "$pages/node_modules/playwright-core/package.json" 2>/dev/null | head -1)"
if [ -n "$wanted" ] && [ "$have" != "$wanted" ]; then
  echo "setup: installing page-test packages"
  (cd "$pages" && npm ci --no-audit --no-fund --silent)
fi

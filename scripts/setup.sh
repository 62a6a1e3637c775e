#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: packages already present are skipped; prints what it installs.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libssl-dev libcurl4-openssl-dev libbrotli-dev brotli
  libgtest-dev libgmock-dev libcpp-httplib-dev libpng-dev
  chromium fonts-noto-cjk nodejs npm openssl ca-certificates
  g++-mingw-w64-x86-64-posix wine64 xvfb xauth dpkg-dev
  libx11-dev imagemagick x11-utils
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

# The Windows build cross-builds Brotli from Debian's source package: a deb-src entry for the suite
# the machine already uses, taken from its own package sources, in a file of its own.
src_list=/etc/apt/sources.list.d/finwhirl-deb-src.sources
if [ ! -f "$src_list" ]; then
  uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  if [ -z "$uri" ]; then
    uri=$(awk '$1 == "deb" && $3 == "bookworm" {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
  fi
  if [ -n "$uri" ]; then
    echo "setup: adding the bookworm source-package entry"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$uri" | $SUDO tee "$src_list" >/dev/null
    $SUDO apt-get update -qq
  else
    echo "setup: no bookworm package source found; the Windows build cannot fetch Brotli's source" >&2
  fi
fi

# Page tests drive the engine through playwright-core (no browser download: it uses the system chromium).
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
pages="$here/tests/pages"
wanted="$(sed -n 's/.*"playwright-core": *"\([^"]*\)".*/\1/p' "$pages/package.json")"
# On a bare machine the package file is missing; that reads as "not installed", not as a failure.
have="$(sed -n 's/^ *"version": *"\([^"]*\)".*/\1/p' "$pages/node_modules/playwright-core/package.json" 2>/dev/null | head -1 || true)"
if [ -n "$wanted" ] && [ "$have" != "$wanted" ]; then
  echo "setup: installing page-test packages"
  (cd "$pages" && npm ci --no-audit --no-fund --silent)
fi

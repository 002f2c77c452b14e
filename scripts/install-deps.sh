#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need, and
# the browser test's node packages. What is already present is left alone, so
# a second run is quick.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

PACKAGES=(
  build-essential cmake pkg-config
  libgtest-dev libbenchmark-dev
  libmariadb-dev mariadb-server mariadb-client libfcgi-dev libsodium-dev
  galera-4 rsync
  lighttpd apache2 apache2-utils curl openssl
  python3 python3-aiosmtpd python3-dbf dbf2mysql
  hyperfine wrk
  chromium nodejs
  clang libclang-rt-dev
  sqlmap
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
# npm comes as a package of its own with Debian's nodejs, but is part of
# other builds of the nodejs package, which Debian's npm would conflict with.
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -ne 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  # Keep the distribution's own database and web server from starting as
  # services: the tests and the demo start private instances of their own.
  $SUDO env DEBIAN_FRONTEND=noninteractive RUNLEVEL=1 apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser test's packages, as its lock file pins them. playwright-core
# only drives Debian's Chromium; it never downloads a browser of its own.
if [ ! -d "$ROOT/tests/browser/node_modules/playwright-core" ]; then
  (cd "$ROOT/tests/browser" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
fi

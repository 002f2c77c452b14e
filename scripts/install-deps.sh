#!/usr/bin/env bash
# Installs the Debian packages the program needs: without an argument what
# building and running it takes (compiler, CMake, the MariaDB client library
# and server, the FastCGI library, and dpkg-dev and file, which CPack's
# Debian package generator runs); with --tests also what the tests, the
# demo, the benchmarks, the fuzz harnesses and the scans use (two web servers,
# a browser, node packages, clang, sqlmap, lintian and logrotate for the
# package test, ...), which a shop server does not need. What is already
# present is left alone, so a second run is quick.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

case "${1:-}" in
  "") tests=0 ;;
  --tests) tests=1 ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

PACKAGES=(
  build-essential cmake pkg-config
  libmariadb-dev mariadb-server mariadb-client libfcgi-dev libsodium-dev
  dpkg-dev file
)
TEST_PACKAGES=(
  libgtest-dev libbenchmark-dev
  galera-4 rsync
  lighttpd apache2 apache2-utils curl openssl
  python3 python3-aiosmtpd python3-dbf dbf2mysql
  hyperfine wrk
  chromium nodejs
  clang libclang-rt-dev
  sqlmap
  lintian logrotate
)
if [ "$tests" -eq 1 ]; then PACKAGES+=("${TEST_PACKAGES[@]}"); fi

missing=()
for pkg in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
# npm comes as a package of its own with Debian's nodejs, but is part of
# other builds of the nodejs package, which Debian's npm would conflict with.
if [ "$tests" -eq 1 ]; then command -v npm >/dev/null || missing+=(npm); fi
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
if [ "$tests" -eq 1 ] && [ ! -d "$ROOT/tests/browser/node_modules/playwright-core" ]; then
  (cd "$ROOT/tests/browser" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
fi

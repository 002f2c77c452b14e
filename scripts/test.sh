#!/usr/bin/env bash
# The test command: installs what is missing, builds the program and runs every
# test twice, once in the release build and once under AddressSanitizer and
# UBSan (the database cluster test in the release build only); then makes
# the Debian package from the release build and tests it (tests/package/deb.sh:
# installs it system-wide, serves it, purges it); then builds the fuzz
# harnesses and runs each for a short smoke time (scripts/fuzz.sh alone for
# long runs), and scans the demo shop for SQL injection at sqlmap's short
# setting (scripts/scan.sh with SCAN_LEVEL=5 SCAN_RISK=3 for the full one).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

bash scripts/install-deps.sh
bash scripts/install-deps.sh --tests
bash scripts/build.sh build
bash scripts/build.sh build-asan -DVENDARO_SANITIZE=ON

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
# The database cluster test runs once, in the release build: it tests the
# engine's transactions against a cluster, which the sanitizers add nothing
# to, and it takes a minute.
for dir in build build-asan; do
  echo "== tests in $dir"
  exclude=()
  if [ "$dir" = build-asan ]; then exclude=(-E '^cluster\.'); fi
  (cd "$dir" && ctest --output-on-failure --timeout 600 "${exclude[@]}") || status=1
done
echo "== the Debian package, from the release build"
bash tests/package/deb.sh "$ROOT/build" || status=1
echo "== fuzz harnesses, ${FUZZ_SMOKE_SECONDS:-10}s each"
bash scripts/fuzz.sh "${FUZZ_SMOKE_SECONDS:-10}" || status=1
echo "== SQL injection scan of the demo shop"
bash scripts/scan.sh || status=1
exit $status

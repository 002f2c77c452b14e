#!/usr/bin/env bash
# The demo shop in a real browser: serves the demo with the built program from
# a throw-away folder on a free port (database and web server of its own),
# walks through it with Debian's headless Chromium and saves a screenshot of
# every page in tests/artifacts/. Both servers are stopped by their PIDs at
# the end, whatever the outcome.
set -euo pipefail

SOURCE="${VENDARO_SOURCE_DIR:?}"
CGI="${VENDARO_CGI:?}"
TESTS="$SOURCE/tests/browser"
ARTIFACTS="$SOURCE/tests/artifacts/$(basename "$(dirname "$CGI")")"

for tool in node chromium lighttpd mariadbd curl; do
  command -v "$tool" >/dev/null || { echo "browser test: $tool is missing (scripts/install-deps.sh --tests installs it)" >&2; exit 1; }
done
if [ ! -d "$TESTS/node_modules/playwright-core" ]; then
  echo "browser test: playwright-core is missing (scripts/install-deps.sh --tests installs it)" >&2
  exit 1
fi

source "$SOURCE/scripts/lib/service.sh"
RUN="$(mktemp -d /tmp/vendaro-demo.XXXXXX)"
PORT="$(free_port)"

finish() {
  DEMO_RUN_DIR="$RUN" bash "$SOURCE/scripts/demo.sh" stop || true
  rm -rf "$RUN"
}
trap finish EXIT

DEMO_RUN_DIR="$RUN" PORT="$PORT" DEMO_CGI="$CGI" bash "$SOURCE/scripts/demo.sh" start

mkdir -p "$ARTIFACTS"
status=0
(cd "$TESTS" && DEMO_URL="http://127.0.0.1:$PORT/cgi-bin/vendaro.cgi" ARTIFACTS_DIR="$ARTIFACTS" \
  MAIL_DIR="$RUN/mail" ADMIN_URL="http://127.0.0.1:$PORT/admin/vendaro.cgi" \
  ADMIN_USER=operator ADMIN_PASSWORD=leaf-and-bean \
  node --test htmlcheck.test.mjs demo.test.mjs) || status=$?
if [ $status -ne 0 ]; then
  echo "== program log of the last request"
  cat "$RUN/cgi-bin/vendaro.log" 2>/dev/null | tail -n 60 || true
  echo "== web server errors"
  tail -n 20 "$RUN/lighttpd-error.log" 2>/dev/null || true
fi
echo "browser test: screenshots in $ARTIFACTS"
exit $status

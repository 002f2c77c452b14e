#!/usr/bin/env bash
# Scans the demo shop for SQL injection as an attacker would: starts the demo
# with its own database on a free loopback port in a throw-away folder, lets
# sqlmap crawl every page, link and form of the shop and test each query
# value, form field and the ID cookie, and fails when sqlmap reports an
# injection point.
#
#   scan.sh                          short setting (the test command's):
#                                    level 1, risk 1, heuristics first
#   SCAN_LEVEL=5 SCAN_RISK=3 scan.sh full setting: every test sqlmap has
#
# Environment: SCAN_CGI, the program to serve (default build/vendaro.cgi);
# SCAN_DEPTH, how many links deep sqlmap crawls (default 3).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/lib/service.sh"

LEVEL="${SCAN_LEVEL:-1}"
RISK="${SCAN_RISK:-1}"
DEPTH="${SCAN_DEPTH:-3}"
CGI="${SCAN_CGI:-$ROOT/build/vendaro.cgi}"
[ -x "$CGI" ] || { note "no program at $CGI"; exit 1; }
command -v sqlmap >/dev/null || { note "sqlmap is missing: bash scripts/install-deps.sh --tests"; exit 1; }

work="$(mktemp -d)"
stop() {
  DEMO_RUN_DIR="$work/run" bash "$ROOT/scripts/demo.sh" stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap stop EXIT

port="$(free_port)"
PORT="$port" DEMO_RUN_DIR="$work/run" DEMO_CGI="$CGI" bash "$ROOT/scripts/demo.sh" start
base="http://127.0.0.1:$port/cgi-bin/vendaro.cgi"

# The quick heuristics decide which parameters the short setting tests in
# depth; the full setting tests every parameter with every technique.
smart=()
[ "$LEVEL" -lt 3 ] && smart=(--smart)

note "sqlmap level $LEVEL, risk $RISK, crawling $DEPTH links deep from $base"
sqlmap -u "$base?Action=link&SELECT=product&Response=start.htm&order=name" \
  --crawl="$DEPTH" --forms --batch --dbms=MySQL --level="$LEVEL" --risk="$RISK" \
  "${smart[@]}" --cookie="ID=scanner" --threads=2 --flush-session \
  --crawl-exclude='getversioninfo|logout' --output-dir="$work/sqlmap" \
  --answers='normalize=Y,skip further=N,other DBMSes=Y' 2>&1 | tee "$work/sqlmap.log" |
  grep -E 'testing URL|injectable|injection point|CRITICAL|ERROR' || true

if grep -q 'identified the following injection point' "$work/sqlmap.log"; then
  note "sqlmap found an injection:"
  sed -n '/identified the following injection point/,/^---$/p' "$work/sqlmap.log" >&2
  exit 1
fi
tested=$(grep -c 'testing URL' "$work/sqlmap.log" || true)
[ "$tested" -gt 0 ] || { note "sqlmap tested nothing"; tail -n 30 "$work/sqlmap.log" >&2; exit 1; }
note "no injection found in $tested pages and forms"

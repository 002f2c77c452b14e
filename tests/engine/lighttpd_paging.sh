#!/usr/bin/env bash
# A paged product list served by a real lighttpd on 127.0.0.1 (mod_cgi): page
# 2 of 25 records shows records 11 to 20 and a page list whose links lead to
# the other pages.
set -euo pipefail
: "${VENDARO_CGI:?VENDARO_CGI names the program}"
: "${VENDARO_TEST_DB_SOCKET:?the test database must be running}"
LIGHTTPD=${LIGHTTPD:-/usr/sbin/lighttpd}

work=$(mktemp -d /tmp/vendaro-paging-XXXXXX)
server_pid=""
sql() {
  mariadb --no-defaults --socket="$VENDARO_TEST_DB_SOCKET" -u"$VENDARO_TEST_DB_USER" \
    -p"$VENDARO_TEST_DB_PASSWORD" "$VENDARO_TEST_DB_NAME" -e "$1"
}
cleanup() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  sql "DROP TABLE IF EXISTS product" || true
  rm -rf "$work"
}
trap cleanup EXIT

sql "DROP TABLE IF EXISTS product;
CREATE TABLE product (RECNO INT NOT NULL AUTO_INCREMENT PRIMARY KEY, NAME VARCHAR(40));
INSERT INTO product (NAME) SELECT CONCAT('Item ', seq) FROM seq_1_to_25;"

docs=$work/docs
mkdir -p "$docs/tpl"
ln -s "$VENDARO_CGI" "$docs/vendaro.cgi"
cat >"$docs/vendaro.ini" <<INI
[DIRECTORIES]
DOCUMENTROOT = $docs
htm = /tpl
[MYSQL]
socket = $VENDARO_TEST_DB_SOCKET
database = $VENDARO_TEST_DB_NAME
user = $VENDARO_TEST_DB_USER
password = $VENDARO_TEST_DB_PASSWORD
limit = 10
INI
cat >"$docs/tpl/list.htm" <<'HTM'
<p><!---start_pagelist---><a href='-SCRIPT_NAME-?SELECT=product&Response=list.htm&PAGE=-PAGE-'>-PAGE-</a> <!---end_pagelist---></p>
<ul><!---startlist---><li>-NAME-</li><!---endlist---></ul>
<p>page -PAGE- of -MAXPAGE-</p>
HTM

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/lighttpd.conf" <<CONF
server.document-root = "$docs"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$work/error.log"
server.modules = ( "mod_cgi" )
cgi.assign = ( ".cgi" => "" )
CONF
"$LIGHTTPD" -D -f "$work/lighttpd.conf" &
server_pid=$!
base="http://127.0.0.1:$port"
for _ in $(seq 100); do
  curl -s -o /dev/null "$base/" && break
  sleep 0.1
done

failures=0
check() {
  if [[ "$2" == "$3" ]]; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") || true
    failures=$((failures + 1))
  fi
}
# page NUMBER FIRST LAST: the page as the list template renders it.
page() {
  local items="" i
  for ((i = $2; i <= $3; i++)); do items+="<li>Item $i</li>"; done
  local links="" p
  for p in 1 2 3; do
    links+="<a href='$base/vendaro.cgi?SELECT=product&Response=list.htm&PAGE=$p'>$p</a> "
  done
  printf '<p>%s</p>\n<ul>%s</ul>\n<p>page %s of 3</p>' "$links" "$items" "$1"
}

check "page 2 shows records 11 to 20" "$(page 2 11 20)" \
  "$(curl -s "$base/vendaro.cgi?SELECT=product&Response=list.htm&PAGE=2")"
link=$(curl -s "$base/vendaro.cgi?SELECT=product&Response=list.htm&PAGE=2" |
  grep -o "href='[^']*PAGE=3'" | sed "s/^href='//; s/'\$//")
check "page list link leads to page 3" "$(page 3 21 25)" "$(curl -s "$link")"
headers=$(curl -s -D - -o /dev/null "$base/vendaro.cgi?SELECT=product&Response=list.htm&PAGE=1")
check "content type" "Content-Type: text/html" "$(printf '%s' "$headers" | grep -i '^Content-Type' | tr -d '\r')"

exit $((failures > 0))

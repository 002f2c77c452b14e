#!/usr/bin/env bash
# A paged product list served by a real lighttpd on 127.0.0.1 (mod_cgi, or
# mod_fastcgi with VENDARO_TEST_RUNNER=fastcgi): page 2 of 25 records shows
# records 11 to 20 and a page list whose links lead to the other pages.
set -euo pipefail
: "${VENDARO_CGI:?VENDARO_CGI names the program}"
: "${VENDARO_TEST_DB_SOCKET:?the test database must be running}"
source "$(dirname "$0")/../../scripts/lib/lighttpd.sh"
source "$(dirname "$0")/../lib/checks.sh"

work=$(mktemp -d /tmp/vendaro-paging-XXXXXX)
sql() {
  mariadb --no-defaults --socket="$VENDARO_TEST_DB_SOCKET" -u"$VENDARO_TEST_DB_USER" \
    -p"$VENDARO_TEST_DB_PASSWORD" "$VENDARO_TEST_DB_NAME" -e "$1"
}
cleanup() {
  lighttpd_stop "$work"
  sql "DROP TABLE IF EXISTS product" || true
  rm -rf "$work"
}
trap cleanup EXIT

sql "DROP TABLE IF EXISTS product;
CREATE TABLE product (RECNO INT NOT NULL AUTO_INCREMENT PRIMARY KEY, NAME VARCHAR(40));
INSERT INTO product (NAME) SELECT CONCAT('Item ', seq) FROM seq_1_to_25;"

docs=$work/docs
mkdir -p "$docs/tpl"
# Visitors take templates from the folder of their language (default "ger").
ln -s . "$docs/tpl/ger"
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

lighttpd_programs "${VENDARO_TEST_RUNNER:-cgi}" "$work" "/vendaro.cgi=$docs/vendaro.cgi"
lighttpd_serve "$work" "$docs" "$LIGHTTPD_MODULE" <<<"$LIGHTTPD_PROGRAMS"
base=$LIGHTTPD_URL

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
check "content type" "Content-Type: text/html; charset=UTF-8" "$(printf '%s' "$headers" | grep -i '^Content-Type' | tr -d '\r')"

exit $((failures > 0))

#!/usr/bin/env bash
# The demo's catalogue loaded from a dBASE file through the drop folder: the
# demo writes its catalogue as _product.dbf with the trigger, the next shop
# request converts it into the product table, and the shop shows the same
# articles from it. Servers of a throw-away run folder, stopped by PID.
set -euo pipefail
SOURCE="${VENDARO_SOURCE_DIR:?}"
source "$SOURCE/scripts/lib/service.sh"
source "$SOURCE/scripts/lib/mariadb.sh"
RUN="$(mktemp -d /tmp/vendaro-dbase.XXXXXX)"
PORT="$(free_port)"
finish() {
  DEMO_RUN_DIR="$RUN" bash "$SOURCE/scripts/demo.sh" stop >/dev/null || true
  rm -rf "$RUN"
}
trap finish EXIT
fail() { echo "dbase demo: $*" >&2; exit 1; }

DEMO_RUN_DIR="$RUN" PORT="$PORT" DEMO_CGI="${VENDARO_CGI:?}" bash "$SOURCE/scripts/demo.sh" start >/dev/null
DEMO_RUN_DIR="$RUN" bash "$SOURCE/scripts/demo.sh" dbase
[ -f "$RUN/import/_newdata.dbf" ] || fail "no trigger written"
page=$(curl -s "http://127.0.0.1:$PORT/cgi-bin/vendaro.cgi")
grep -q '60 articles, page 1 of 5' <<<"$page" || fail "start page after the import: $(grep -o 'id="summary">[^<]*' <<<"$page")"
grep -q 'Sencha Fukamushi' <<<"$(curl -s "http://127.0.0.1:$PORT/cgi-bin/vendaro.cgi?Action=link&SELECT=item&PROD_NO=T100&Response=product.htm")" ||
  fail "product page after the import"
[ ! -e "$RUN/import/_newdata.dbf" ] && [ ! -e "$RUN/import/product.dbf" ] || fail "the drop folder was not emptied"
create=$(mariadb_root "$RUN" -N vendaro_demo -e "SHOW CREATE TABLE product")
grep -qF '`PROD_NO` char(25)' <<<"$create" || fail "the product table was not converted: $create"
echo "dbase demo: catalogue converted from the drop folder"

#!/usr/bin/env bash
# Serves the demo shop: a private MariaDB server and lighttpd on 127.0.0.1 with
# the program as CGI, or as FastCGI responders with FASTCGI=1.
#
#   demo.sh                installs what is missing, builds build/vendaro.cgi,
#                          starts both servers, prints the shop's URL and keeps
#                          them running until Ctrl-C (or TERM), then stops them
#   demo.sh start          the same without waiting: the servers keep running
#   demo.sh stop           stops the servers of the run folder
#   demo.sh dbase          writes the catalogue as a dBASE file into the
#                          running demo's drop folder; the next request of the
#                          shop converts it into the product table
#
# Environment:
#   PORT           port of the web server (default 8080)
#   DEMO_RUN_DIR   run folder: database files, program link, configuration and
#                  logs (default demo/run in the checkout, kept between starts)
#   DEMO_CGI       an already built program to serve; installing and building
#                  are then skipped
#   FASTCGI        1: lighttpd starts the program as two FastCGI responder
#                  processes (mod_fastcgi) that serve request after request;
#                  a rebuilt program is served after the next start
#
# Besides the shop: a mail sink on loopback that keeps the shop's mails in the
# run folder's mail/, and the operator area /admin/vendaro.cgi behind the web
# server's password (user operator, password leaf-and-bean).
#
# The first start creates the database files and loads the demo tables from
# demo/sql; later starts reuse them. The distribution's own database and web
# server services are never used or touched.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
DEMO="$ROOT/demo"
PORT="${PORT:-8080}"
RUN="${DEMO_RUN_DIR:-$DEMO/run}"
ACTION="${1:-serve}"

ADMIN_USER=operator
ADMIN_PASSWORD=leaf-and-bean
DB_NAME=vendaro_demo
DB_USER=vendaro
DB_PASSWORD=vendaro-demo-pw

case "$ACTION" in
  serve | start | stop | dbase) ;;
  *)
    echo "usage: $0 [serve|start|stop|dbase]" >&2
    exit 2
    ;;
esac

source "$ROOT/scripts/lib/mariadb.sh"
source "$ROOT/scripts/lib/lighttpd.sh"
source "$ROOT/scripts/lib/smtpsink.sh"

mkdir -p "$RUN"
RUN="$(cd "$RUN" && pwd)"

stop_servers() {
  if smtp_sink_pid "$RUN" >/dev/null; then
    smtp_sink_stop "$RUN"
    echo "demo: mail sink stopped"
  fi
  if lighttpd_pid "$RUN" >/dev/null; then
    lighttpd_stop "$RUN"
    echo "demo: web server stopped"
  fi
  if mariadb_pid "$RUN" >/dev/null; then
    mariadb_stop "$RUN"
    echo "demo: database server stopped"
  fi
}

# The database files in the run folder are kept between starts.
start_database() {
  if [ ! -d "$RUN/data/mysql" ]; then
    echo "demo: creating the database files in $RUN/data"
    mariadb_init "$RUN"
  fi
  mariadb_start "$RUN"
}

# Loads the demo tables once; the marker file makes later starts keep the
# data (and the hit counts) as they are.
load_demo_data() {
  [ -f "$RUN/demo-loaded" ] && return 0
  echo "demo: loading the demo tables"
  mariadb_root "$RUN" -e "DROP DATABASE IF EXISTS $DB_NAME; CREATE DATABASE $DB_NAME CHARACTER SET utf8mb4;"
  mariadb_account "$RUN" "$DB_NAME" "$DB_USER" "$DB_PASSWORD"
  local file
  for file in "$DEMO"/sql/*.sql; do
    mariadb_root "$RUN" --default-character-set=utf8mb4 "$DB_NAME" <"$file"
  done
  touch "$RUN/demo-loaded"
}

# The program is linked, not copied, so a rebuild is served at once; its
# configuration lies beside the link, where the program looks for it. The
# operator area is the same program under /admin/, behind the web server's
# password, with the operator's own selections (admin.ini) added.
install_program() {
  local dir
  mkdir -p "$RUN/import"
  for dir in "$RUN/cgi-bin" "$RUN/admin"; do
    mkdir -p "$dir"
    ln -sfn "$CGI" "$dir/vendaro.cgi"
    sed -e "s|@DEMO@|$DEMO|g" -e "s|@RUN@|$RUN|g" -e "s|@MAILSERVER@|127.0.0.1:$MAIL_PORT|g" \
      -e "s|@SERVERNAME@|127.0.0.1:$PORT|g" \
      "$DEMO/vendaro.ini" >"$dir/vendaro.ini"
  done
  cat "$DEMO/admin.ini" >>"$RUN/admin/vendaro.ini"
  printf '%s:%s\n' "$ADMIN_USER" "$ADMIN_PASSWORD" >"$RUN/admin-users"
}

# The program's setting in the /cgi-bin/ block: every *.cgi file as a CGI
# program, or the shop program as FastCGI responders.
program_setting() {
  if [ "${FASTCGI:-0}" = 1 ]; then
    echo "fastcgi.server = (\"/cgi-bin/vendaro.cgi\" => ((\"socket\" => \"$RUN/fastcgi.sock\","
    echo "    \"bin-path\" => \"$RUN/cgi-bin/vendaro.cgi\", \"max-procs\" => 2)))"
  else
    echo 'cgi.assign = (".cgi" => "")'
  fi
}

start_web_server() {
  local module=
  if [ "${FASTCGI:-0}" = 1 ]; then module=mod_fastcgi; fi
  lighttpd_config "$RUN" "$DEMO/htdocs" "$PORT" mod_access mod_alias mod_auth mod_authn_file \
    mod_cgi $module mod_accesslog <<CONF
accesslog.filename = "$RUN/access.log"
index-file.names = ("index.html")
mimetype.assign = (
  ".html" => "text/html; charset=utf-8",
  ".css" => "text/css; charset=utf-8",
  ".svg" => "image/svg+xml"
)
alias.url = ("/cgi-bin/" => "$RUN/cgi-bin/", "/admin/" => "$RUN/admin/")
\$HTTP["url"] =~ "^/admin/" {
  cgi.assign = (".cgi" => "")
  url.access-deny = (".ini", ".cnf", ".log")
}
\$HTTP["url"] =~ "^/cgi-bin/" {
  $(program_setting)
  url.access-deny = (".ini", ".cnf", ".log")
}
auth.backend = "plain"
auth.backend.plain.userfile = "$RUN/admin-users"
auth.require = ("/admin/" => ("method" => "basic", "realm" => "Leaf & Bean operators", "require" => "valid-user"))
# Templates and include files are read by the program, never sent as they are.
\$HTTP["url"] =~ "^/shop/" {
  url.access-deny = ("")
}
CONF
  lighttpd_start "$RUN" "$PORT"
}

if [ "$ACTION" = stop ]; then
  stop_servers
  exit 0
fi

# The catalogue leaves the database as a dBASE file with the trigger beside
# it, as a merchandise system would drop it.
if [ "$ACTION" = dbase ]; then
  mariadb_pid "$RUN" >/dev/null || { echo "demo: the demo is not running" >&2; exit 1; }
  mkdir -p "$RUN/import"
  mariadb_root "$RUN" -B "$DB_NAME" -e \
    "SELECT PROD_NO, CAT_ID, CAPTION, DETAILS, PRICE_RECM, OFFER, UNIT FROM product ORDER BY RECNO" |
    /usr/bin/python3 "$DEMO/dbase/catalogue.py" "$RUN/import/_product.dbf"
  touch "$RUN/import/_newdata.dbf"
  echo "demo: the next request of the shop converts $RUN/import/_product.dbf into table product"
  exit 0
fi

if [ -n "${DEMO_CGI:-}" ]; then
  CGI="$(cd "$(dirname "$DEMO_CGI")" && pwd)/$(basename "$DEMO_CGI")"
else
  bash "$ROOT/scripts/install-deps.sh" --tests
  bash "$ROOT/scripts/build.sh" "$ROOT/build"
  CGI="$ROOT/build/vendaro.cgi"
fi
[ -x "$CGI" ] || { echo "demo: no program at $CGI" >&2; exit 1; }

if lighttpd_pid "$RUN" >/dev/null; then
  echo "demo: a web server of $RUN is running already; stop it with: $0 stop" >&2
  exit 1
fi

if port_in_use "$PORT"; then
  echo "demo: port $PORT is in use; choose another one with PORT=..." >&2
  exit 1
fi

# A step that fails anywhere, also inside a function, stops what has started.
set -E
trap 'set +e; stop_servers; exit 1' ERR
start_database
load_demo_data
MAIL_PORT=$(smtp_sink_start "$RUN")
install_program
start_web_server
trap - ERR

URL="http://127.0.0.1:$PORT/cgi-bin/vendaro.cgi"
echo "demo: the shop is served at $URL"
echo "demo: operator area at http://127.0.0.1:$PORT/admin/vendaro.cgi?Action=readsetup&section=ENVIRONMENT (user $ADMIN_USER, password $ADMIN_PASSWORD)"
echo "demo: orders at http://127.0.0.1:$PORT/admin/vendaro.cgi?Action=link&SELECT=allorders&Response=operator-orders.htm"
echo "demo: mails the shop sends (registration, password, orders) are stored in $RUN/mail"
if [ "$ACTION" = start ]; then
  exit 0
fi

echo "demo: press Ctrl-C to stop"
# A closed terminal (HUP) stops the servers too; the clean-up goes on even
# when its messages can no longer be written.
trap 'set +e; stop_servers; exit 0' INT TERM HUP
while lighttpd_pid "$RUN" >/dev/null; do
  sleep 1
done
echo "demo: the web server ended by itself" >&2
stop_servers
exit 1

#!/usr/bin/env bash
# Serves the demo shop: a private MariaDB server and lighttpd on 127.0.0.1 with
# the program as CGI.
#
#   demo.sh                installs what is missing, builds build/vendaro.cgi,
#                          starts both servers, prints the shop's URL and keeps
#                          them running until Ctrl-C (or TERM), then stops them
#   demo.sh start          the same without waiting: the servers keep running
#   demo.sh stop           stops the servers of the run folder
#
# Environment:
#   PORT           port of the web server (default 8080)
#   DEMO_RUN_DIR   run folder: database files, program link, configuration and
#                  logs (default demo/run in the checkout, kept between starts)
#   DEMO_CGI       an already built program to serve; installing and building
#                  are then skipped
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

DB_NAME=vendaro_demo
DB_USER=vendaro
DB_PASSWORD=vendaro-demo-pw
WAIT_SECONDS=60

case "$ACTION" in
  serve | start | stop) ;;
  *)
    echo "usage: $0 [serve|start|stop]" >&2
    exit 2
    ;;
esac

mkdir -p "$RUN"
RUN="$(cd "$RUN" && pwd)"
DATA="$RUN/data"
SOCKET="$RUN/mysqld.sock"
DB_PIDFILE="$RUN/mysqld.pid"
WEB_PIDFILE="$RUN/lighttpd.pid"

# The PID in a PID file when it names a live process whose command line holds
# the given text, so that a recycled PID of another process is never signalled.
live_pid() {
  local file=$1 marker=$2 pid
  [ -f "$file" ] || return 1
  pid=$(cat "$file" 2>/dev/null) || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "$marker" || return 1
  echo "$pid"
}

stop_pid() {
  local pid=$1 waited=0
  kill "$pid" 2>/dev/null || return 0
  while kill -0 "$pid" 2>/dev/null; do
    if [ $waited -ge $((WAIT_SECONDS * 10)) ]; then
      echo "demo: process $pid did not stop, killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

stop_servers() {
  local pid
  if pid=$(live_pid "$WEB_PIDFILE" "$RUN/lighttpd.conf"); then
    stop_pid "$pid"
    echo "demo: web server stopped"
  fi
  rm -f "$WEB_PIDFILE"
  if pid=$(live_pid "$DB_PIDFILE" "--datadir=$DATA"); then
    stop_pid "$pid"
    echo "demo: database server stopped"
  fi
}

as_root_args() {
  if [ "$(id -u)" -eq 0 ]; then echo "--user=root"; fi
}

init_database_files() {
  [ -d "$DATA/mysql" ] && return 0
  echo "demo: creating the database files in $DATA"
  mkdir -p "$RUN/tmp"
  mariadb-install-db --no-defaults --datadir="$DATA" --tmpdir="$RUN/tmp" $(as_root_args) \
    --auth-root-authentication-method=normal --skip-test-db \
    --skip-name-resolve >"$RUN/install.log" 2>&1 || {
    cat "$RUN/install.log" >&2
    return 1
  }
}

# The server is detached from the terminal's process group, so that Ctrl-C
# reaches this script only and the servers are stopped in order.
start_database() {
  live_pid "$DB_PIDFILE" "--datadir=$DATA" >/dev/null && return 0
  rm -f "$SOCKET"
  mkdir -p "$RUN/tmp"
  setsid mariadbd --no-defaults $(as_root_args) --datadir="$DATA" --tmpdir="$RUN/tmp" \
    --socket="$SOCKET" --pid-file="$DB_PIDFILE" --skip-networking \
    --log-error="$RUN/mysqld.err" --skip-name-resolve \
    --innodb-buffer-pool-size=32M --skip-log-bin </dev/null >/dev/null 2>&1 &
  local pid=$! waited=0
  until mariadb-admin --no-defaults --socket="$SOCKET" -uroot ping >/dev/null 2>&1; do
    if ! kill -0 "$pid" 2>/dev/null || [ $waited -ge $((WAIT_SECONDS * 10)) ]; then
      echo "demo: the database server did not answer within ${WAIT_SECONDS}s" >&2
      tail -n 30 "$RUN/mysqld.err" >&2 || true
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

sql_root() {
  mariadb --no-defaults --socket="$SOCKET" -uroot "$@"
}

# Loads the demo tables once; the marker file makes later starts keep the
# data (and the hit counts) as they are.
load_demo_data() {
  [ -f "$RUN/demo-loaded" ] && return 0
  echo "demo: loading the demo tables"
  sql_root <<SQL
DROP DATABASE IF EXISTS $DB_NAME;
CREATE DATABASE $DB_NAME CHARACTER SET utf8mb4;
CREATE USER IF NOT EXISTS '$DB_USER'@'localhost' IDENTIFIED BY '$DB_PASSWORD';
GRANT ALL PRIVILEGES ON $DB_NAME.* TO '$DB_USER'@'localhost';
FLUSH PRIVILEGES;
SQL
  local file
  for file in "$DEMO"/sql/*.sql; do
    sql_root --default-character-set=utf8mb4 "$DB_NAME" <"$file"
  done
  touch "$RUN/demo-loaded"
}

# The program is linked, not copied, so a rebuild is served at once; its
# configuration lies beside the link, where the program looks for it.
install_program() {
  mkdir -p "$RUN/cgi-bin" "$RUN/import"
  ln -sfn "$CGI" "$RUN/cgi-bin/vendaro.cgi"
  sed -e "s|@DEMO@|$DEMO|g" -e "s|@RUN@|$RUN|g" "$DEMO/vendaro.ini" >"$RUN/cgi-bin/vendaro.ini"
}

write_web_config() {
  cat >"$RUN/lighttpd.conf" <<CONF
server.modules = ("mod_access", "mod_alias", "mod_cgi", "mod_accesslog")
server.bind = "127.0.0.1"
server.port = $PORT
server.document-root = "$DEMO/htdocs"
server.pid-file = "$WEB_PIDFILE"
server.errorlog = "$RUN/lighttpd-error.log"
accesslog.filename = "$RUN/access.log"
index-file.names = ("index.html")
mimetype.assign = (
  ".html" => "text/html; charset=utf-8",
  ".css" => "text/css; charset=utf-8",
  ".svg" => "image/svg+xml"
)
alias.url = ("/cgi-bin/" => "$RUN/cgi-bin/")
\$HTTP["url"] =~ "^/cgi-bin/" {
  cgi.assign = (".cgi" => "")
  url.access-deny = (".ini", ".cnf", ".log")
}
# Templates and include files are read by the program, never sent as they are.
\$HTTP["url"] =~ "^/shop/" {
  url.access-deny = ("")
}
CONF
}

port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null
}

start_web_server() {
  write_web_config
  lighttpd -tt -f "$RUN/lighttpd.conf" >/dev/null
  setsid lighttpd -D -f "$RUN/lighttpd.conf" </dev/null >>"$RUN/lighttpd-error.log" 2>&1 &
  local pid=$! waited=0
  until curl -fsS -o /dev/null "http://127.0.0.1:$PORT/shop.css" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null || [ $waited -ge $((WAIT_SECONDS * 10)) ]; then
      echo "demo: the web server did not answer on port $PORT" >&2
      tail -n 20 "$RUN/lighttpd-error.log" >&2 || true
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

if [ "$ACTION" = stop ]; then
  stop_servers
  exit 0
fi

if [ -n "${DEMO_CGI:-}" ]; then
  CGI="$(cd "$(dirname "$DEMO_CGI")" && pwd)/$(basename "$DEMO_CGI")"
else
  bash "$ROOT/scripts/install-deps.sh"
  bash "$ROOT/scripts/build.sh" "$ROOT/build"
  CGI="$ROOT/build/vendaro.cgi"
fi
[ -x "$CGI" ] || { echo "demo: no program at $CGI" >&2; exit 1; }

if live_pid "$WEB_PIDFILE" "$RUN/lighttpd.conf" >/dev/null; then
  echo "demo: a web server of $RUN is running already; stop it with: $0 stop" >&2
  exit 1
fi

if port_in_use; then
  echo "demo: port $PORT is in use; choose another one with PORT=..." >&2
  exit 1
fi

trap 'set +e; stop_servers; exit 1' ERR
init_database_files
start_database
load_demo_data
install_program
start_web_server
trap - ERR

URL="http://127.0.0.1:$PORT/cgi-bin/vendaro.cgi"
echo "demo: the shop is served at $URL"
if [ "$ACTION" = start ]; then
  exit 0
fi

echo "demo: press Ctrl-C to stop"
# A closed terminal (HUP) stops the servers too; the clean-up goes on even
# when its messages can no longer be written.
trap 'set +e; stop_servers; exit 0' INT TERM HUP
while live_pid "$WEB_PIDFILE" "$RUN/lighttpd.conf" >/dev/null; do
  sleep 1
done
echo "demo: the web server ended by itself" >&2
stop_servers
exit 1

#!/usr/bin/env bash
# A private MariaDB server for the tests, in a throw-away directory.
#   testdb.sh start DIR   initialise DIR/data, start the server on the unix
#                         socket DIR/mysqld.sock (no networking), create the
#                         database and the user the tests connect with
#   testdb.sh stop DIR    stop that server by the PID in DIR/mysqld.pid and
#                         remove its data
# The distribution's own database service is never used or touched. A start
# while a server of an earlier run still lives in DIR stops that one first.
set -euo pipefail

DB_NAME=vendaro_test
DB_USER=vendaro
DB_PASSWORD=vendaro-test-pw
START_TIMEOUT=60
STOP_TIMEOUT=30

usage() {
  echo "usage: $0 start|stop DIR" >&2
  exit 2
}

[ $# -eq 2 ] || usage
ACTION=$1
mkdir -p "$2"
DIR=$(cd "$2" && pwd)
DATA=$DIR/data
SOCKET=$DIR/mysqld.sock
PIDFILE=$DIR/mysqld.pid
ERRLOG=$DIR/mysqld.err

# The PID of the server of this directory when it is still running: the PID
# file must name a live process whose command line mentions this directory,
# so a recycled PID of some other process is never signalled.
server_pid() {
  local pid
  [ -f "$PIDFILE" ] || return 1
  pid=$(cat "$PIDFILE" 2>/dev/null) || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "--datadir=$DATA" || return 1
  echo "$pid"
}

wait_gone() {
  local pid=$1 waited=0
  while kill -0 "$pid" 2>/dev/null; do
    if [ $waited -ge $((STOP_TIMEOUT * 10)) ]; then
      echo "testdb: server $pid did not stop, killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

stop_server() {
  local pid
  if pid=$(server_pid); then
    kill "$pid" 2>/dev/null || true
    wait_gone "$pid"
  fi
  rm -rf "$DATA" "$SOCKET" "$PIDFILE" "$ERRLOG" "$DIR/install.log"
}

run_as_root_args() {
  if [ "$(id -u)" -eq 0 ]; then echo "--user=root"; fi
}

init_data() {
  mariadb-install-db --no-defaults --datadir="$DATA" $(run_as_root_args) \
    --auth-root-authentication-method=normal --skip-test-db \
    --skip-name-resolve >"$DIR/install.log" 2>&1 || {
    cat "$DIR/install.log" >&2
    return 1
  }
}

# The server is detached from the caller's output so that a test runner
# waiting for the script's output does not wait for the server as well. Its
# data is thrown away afterwards, so it need not reach the disk.
launch_server() {
  setsid mariadbd --no-defaults $(run_as_root_args) --datadir="$DATA" \
    --socket="$SOCKET" --pid-file="$PIDFILE" --skip-networking \
    --log-error="$ERRLOG" --skip-name-resolve --innodb-buffer-pool-size=32M \
    --skip-log-bin --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 \
    --innodb-flush-method=nosync </dev/null >/dev/null 2>&1 &
}

wait_ready() {
  local waited=0
  until mariadb-admin --no-defaults --socket="$SOCKET" -uroot ping >/dev/null 2>&1; do
    if [ $waited -ge $((START_TIMEOUT * 10)) ]; then
      echo "testdb: server did not answer within ${START_TIMEOUT}s" >&2
      [ -f "$ERRLOG" ] && tail -n 30 "$ERRLOG" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

create_account() {
  mariadb --no-defaults --socket="$SOCKET" -uroot <<SQL
CREATE DATABASE IF NOT EXISTS $DB_NAME;
CREATE USER IF NOT EXISTS '$DB_USER'@'localhost' IDENTIFIED BY '$DB_PASSWORD';
GRANT ALL PRIVILEGES ON $DB_NAME.* TO '$DB_USER'@'localhost';
FLUSH PRIVILEGES;
SQL
}

case "$ACTION" in
  start)
    stop_server
    init_data
    launch_server
    wait_ready
    create_account
    echo "testdb: MariaDB running on $SOCKET (pid $(cat "$PIDFILE"))"
    ;;
  stop)
    stop_server
    echo "testdb: stopped"
    ;;
  *)
    usage
    ;;
esac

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
source "$(dirname "$0")/lib/mariadb.sh"

DB_NAME=vendaro_test
DB_USER=vendaro
DB_PASSWORD=vendaro-test-pw

usage() {
  echo "usage: $0 start|stop DIR" >&2
  exit 2
}

[ $# -eq 2 ] || usage
ACTION=$1
mkdir -p "$2"
DIR=$(cd "$2" && pwd)

stop_server() {
  mariadb_stop "$DIR"
  rm -rf "$DIR/data" "$DIR/tmp" "$DIR/mysqld.sock" "$DIR/mysqld.pid" "$DIR/mysqld.err" \
    "$DIR/install.log"
}

# The data is thrown away afterwards, so it need not reach the disk. Strict
# SQL mode is named explicitly: statements that only a lax server accepts
# must fail in the tests.
start_server() {
  mariadb_init "$DIR"
  mariadb_start "$DIR" --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 \
    --innodb-flush-method=nosync \
    --sql-mode=STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION
  mariadb_account "$DIR" "$DB_NAME" "$DB_USER" "$DB_PASSWORD"
}

case "$ACTION" in
  start)
    stop_server
    start_server
    echo "testdb: MariaDB running on $DIR/mysqld.sock (pid $(cat "$DIR/mysqld.pid"))"
    ;;
  stop)
    stop_server
    echo "testdb: stopped"
    ;;
  *)
    usage
    ;;
esac

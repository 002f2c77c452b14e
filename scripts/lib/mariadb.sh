# shellcheck shell=bash
# A private MariaDB server in a folder DIR of its own: data in DIR/data,
# scratch files in DIR/tmp, the unix socket DIR/mysqld.sock (no networking),
# the PID file DIR/mysqld.pid and the error log DIR/mysqld.err. Source this
# file. The server is stopped by its PID; the distribution's own database
# service is never used or touched.
source "$(dirname "${BASH_SOURCE[0]}")/service.sh"

# mariadb_pid DIR: prints the PID of the server of DIR while it runs.
mariadb_pid() {
  live_pid "$1/mysqld.pid" "--datadir=$1/data"
}

# The server refuses to run as root unless told to.
MARIADB_USER_ARGS=()
if [ "$(id -u)" -eq 0 ]; then MARIADB_USER_ARGS=(--user=root); fi

# mariadb_init DIR: creates the database files unless DIR/data holds them.
mariadb_init() {
  local dir=$1
  [ -d "$dir/data/mysql" ] && return 0
  mkdir -p "$dir/tmp"
  mariadb-install-db --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" \
    "${MARIADB_USER_ARGS[@]}" --auth-root-authentication-method=normal --skip-test-db \
    --skip-name-resolve >"$dir/install.log" 2>&1 || {
    cat "$dir/install.log" >&2
    return 1
  }
}

# mariadb_start DIR [OPTION...]: starts the server of DIR, with the extra
# server options given, unless it runs already, and waits until it answers.
# The server is detached from the caller's terminal and output: Ctrl-C
# reaches the caller only, and a test runner reading the caller's output does
# not wait for the server. A server that does not answer is stopped.
mariadb_start() {
  local dir=$1 pid
  shift
  mariadb_pid "$dir" >/dev/null && return 0
  rm -f "$dir/mysqld.sock"
  mkdir -p "$dir/tmp"
  setsid mariadbd --no-defaults "${MARIADB_USER_ARGS[@]}" --datadir="$dir/data" \
    --tmpdir="$dir/tmp" --socket="$dir/mysqld.sock" --pid-file="$dir/mysqld.pid" \
    --skip-networking --log-error="$dir/mysqld.err" --skip-name-resolve \
    --innodb-buffer-pool-size=32M --skip-log-bin "$@" </dev/null >/dev/null 2>&1 &
  pid=$!
  wait_for 60 "$pid" mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -uroot ping &&
    return 0
  note "the database server did not answer within 60s"
  tail -n 30 "$dir/mysqld.err" >&2 || true
  stop_pid "$pid"
  return 1
}

# mariadb_stop DIR: stops the server of DIR, if one runs, and waits for it.
mariadb_stop() {
  local pid
  if pid=$(mariadb_pid "$1"); then
    stop_pid "$pid"
  fi
}

# mariadb_root DIR [ARG...]: the command-line client as root on the server of DIR.
mariadb_root() {
  mariadb --no-defaults --socket="$1/mysqld.sock" -uroot "${@:2}"
}

# mariadb_account DIR DATABASE USER PASSWORD: creates DATABASE unless it exists
# and a local USER with all rights on it.
mariadb_account() {
  mariadb_root "$1" <<SQL
CREATE DATABASE IF NOT EXISTS $2;
CREATE USER IF NOT EXISTS '$3'@'localhost' IDENTIFIED BY '$4';
GRANT ALL PRIVILEGES ON $2.* TO '$3'@'localhost';
FLUSH PRIVILEGES;
SQL
}

# shellcheck shell=bash
# Apache httpd on 127.0.0.1 for the tests, set up as Debian's apache2 package
# sets it up. Source this file. A server belongs to a run folder RUN: its
# configuration RUN/apache2 is a copy of Debian's /etc/apache2 whose envvars
# put the PID file, the runtime files, the locks and the logs into RUN, so it
# can be changed with a2enmod, a2ensite and friends (through apache_cmd)
# without touching the system's own server. It listens only where RUN's
# ports.conf says, is stopped by its PID, never by name, and runs as the
# current user, or as www-data when started by root (Apache refuses to serve
# as root). APACHE_ETC names another configuration to copy.
source "$(dirname "${BASH_SOURCE[0]}")/service.sh"
APACHE_ETC=${APACHE_ETC:-/etc/apache2}

# apache_user: the user the server's children run as.
apache_user() {
  if [ "$(id -u)" -eq 0 ]; then echo www-data; else id -un; fi
}

# apache_prepare RUN: copies the configuration into RUN/apache2, without
# enabled sites, listening on nothing yet.
apache_prepare() {
  local run=$1 user group
  user=$(apache_user)
  group=$(id -gn "$user")
  cp -a "$APACHE_ETC" "$run/apache2"
  rm -f "$run/apache2/sites-enabled/"*
  : >"$run/apache2/ports.conf"
  mkdir -p "$run/run/socks" "$run/lock" "$run/log" "$run/state"
  # The cgid daemon's socket folder and the lock folder belong to the
  # children's user, as Debian's apache2ctl makes them.
  chown "$user:" "$run/run/socks" "$run/lock"
  cat >>"$run/apache2/envvars" <<VARS
export APACHE_RUN_USER=$user
export APACHE_RUN_GROUP=$group
export APACHE_PID_FILE=$run/run/apache2.pid
export APACHE_RUN_DIR=$run/run
export APACHE_LOCK_DIR=$run/lock
export APACHE_LOG_DIR=$run/log
VARS
}

# apache_listen RUN PORT...: the server of RUN listens on 127.0.0.1:PORT for
# each PORT, and on nothing else.
apache_listen() {
  local run=$1 port
  shift
  for port in "$@"; do
    echo "Listen 127.0.0.1:$port"
  done >"$run/apache2/ports.conf"
}

# apache_cmd RUN COMMAND...: runs COMMAND (apache2, a2enmod, a2ensite, ...)
# on the configuration of RUN, with the settings of its envvars.
apache_cmd() {
  local run=$1
  shift
  APACHE_CONFDIR="$run/apache2" APACHE_STATE_DIRECTORY="$run/state" \
    sh -c '. "$APACHE_CONFDIR/envvars" && exec "$@"' apache_cmd "$@"
}

# apache_start RUN URL: checks the configuration of RUN, starts the server
# and waits until URL answers. The server is detached from the caller's
# terminal and output; one that does not answer is stopped and its log shown.
apache_start() {
  local run=$1 url=$2 pid
  if ! apache_cmd "$run" apache2 -d "$run/apache2" -t >"$run/configtest.log" 2>&1; then
    note "apache2 rejects the configuration in $run/apache2"
    cat "$run/configtest.log" >&2
    return 1
  fi
  APACHE_CONFDIR="$run/apache2" setsid sh -c \
    '. "$APACHE_CONFDIR/envvars" && exec apache2 -d "$APACHE_CONFDIR" -DFOREGROUND' \
    </dev/null >>"$run/log/console.log" 2>&1 &
  pid=$!
  wait_for 30 "$pid" curl -sk -o /dev/null "$url" && return 0
  note "the web server did not answer at $url"
  tail -n 20 "$run/log/error.log" "$run/log/console.log" >&2 || true
  stop_pid "$pid"
  return 1
}

# apache_pid RUN: prints the PID of the server of RUN while it runs.
apache_pid() {
  live_pid "$1/run/apache2.pid" "$1/apache2"
}

# apache_stop RUN: stops the server of RUN, if one runs, and waits for it.
apache_stop() {
  local pid
  if pid=$(apache_pid "$1"); then
    stop_pid "$pid"
  fi
}

# shellcheck shell=bash
# lighttpd on 127.0.0.1 for the tests, the benchmark and the demo. Source this
# file. A server belongs to a run folder RUN that holds its configuration
# RUN/lighttpd.conf, its PID file RUN/lighttpd.pid and its error log
# RUN/lighttpd-error.log; it is stopped by that PID, never by name.
# LIGHTTPD names another server binary.
source "$(dirname "${BASH_SOURCE[0]}")/service.sh"
LIGHTTPD=${LIGHTTPD:-/usr/sbin/lighttpd}

# lighttpd_config RUN DOCROOT PORT MODULE...: writes RUN/lighttpd.conf for a
# server on 127.0.0.1:PORT that serves DOCROOT with the modules in the order
# given; the caller's own settings (CGI, authentication, ...) follow from
# standard input.
lighttpd_config() {
  local run=$1 docroot=$2 port=$3 modules
  shift 3
  modules=$(printf '"%s", ' "$@")
  {
    cat <<CONF
server.modules = ( ${modules%, } )
server.bind = "127.0.0.1"
server.port = $port
server.document-root = "$docroot"
server.pid-file = "$run/lighttpd.pid"
server.errorlog = "$run/lighttpd-error.log"
CONF
    cat
  } >"$run/lighttpd.conf"
}

# lighttpd_start RUN PORT: checks RUN/lighttpd.conf, starts the server and
# waits until it answers on PORT. The server is detached from the caller's
# terminal and output: Ctrl-C reaches the caller only, which then stops it in
# order, and a test runner reading the caller's output does not wait for the
# server. A server that does not answer is stopped and its log shown.
lighttpd_start() {
  local run=$1 port=$2 pid
  if ! "$LIGHTTPD" -tt -f "$run/lighttpd.conf" >/dev/null; then
    note "$LIGHTTPD rejects $run/lighttpd.conf"
    return 1
  fi
  setsid "$LIGHTTPD" -D -f "$run/lighttpd.conf" </dev/null >>"$run/lighttpd-error.log" 2>&1 &
  pid=$!
  wait_for 30 "$pid" curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
  note "the web server did not answer on port $port"
  tail -n 20 "$run/lighttpd-error.log" >&2 || true
  stop_pid "$pid"
  return 1
}

# lighttpd_serve RUN DOCROOT MODULE...: lighttpd_config and lighttpd_start on
# a port that is free now; sets LIGHTTPD_URL to the server's address
# http://127.0.0.1:PORT.
lighttpd_serve() {
  local port
  port=$(free_port)
  lighttpd_config "$1" "$2" "$port" "${@:3}"
  lighttpd_start "$1" "$port"
  LIGHTTPD_URL="http://127.0.0.1:$port"
}

# lighttpd_pid RUN: prints the PID of the server of RUN while it runs.
lighttpd_pid() {
  live_pid "$1/lighttpd.pid" "$1/lighttpd.conf"
}

# lighttpd_stop RUN: stops the server of RUN, if one runs, and waits for it.
lighttpd_stop() {
  local pid
  if pid=$(lighttpd_pid "$1"); then
    stop_pid "$pid"
  fi
  rm -f "$1/lighttpd.pid"
}

# lighttpd_programs MODE RUN URLPATH=PROGRAM...: how lighttpd runs the
# programs, in mode "cgi" (mod_cgi: one process per request, every *.cgi
# file) or "fastcgi" (mod_fastcgi: lighttpd starts every PROGRAM itself, as
# one FastCGI responder process listening on a unix socket in RUN, sends it
# the requests for URLPATH and stops it when it stops). Sets
# LIGHTTPD_MODULE to the module to load and LIGHTTPD_PROGRAMS to the
# settings.
lighttpd_programs() {
  local mode=$1 run=$2 entries="" n=0 pair
  shift 2
  if [ "$mode" != fastcgi ]; then
    LIGHTTPD_MODULE=mod_cgi
    LIGHTTPD_PROGRAMS='cgi.assign = ( ".cgi" => "" )'
    return
  fi
  for pair in "$@"; do
    n=$((n + 1))
    entries+="\"${pair%%=*}\" => (( \"socket\" => \"$run/fastcgi-$n.sock\","
    entries+=" \"bin-path\" => \"${pair#*=}\", \"max-procs\" => 1 )), "
  done
  LIGHTTPD_MODULE=mod_fastcgi
  LIGHTTPD_PROGRAMS="fastcgi.server = ( ${entries%, } )"
}

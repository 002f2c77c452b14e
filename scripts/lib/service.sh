# shellcheck shell=bash
# Helpers for the private servers that the scripts and tests start: a server
# writes a PID file, is found again by that PID (checked against its command
# line) and is stopped by it, never by its name. Source this file.

# note TEXT: a message on standard error, named after the running script.
note() {
  local tag=${0##*/}
  echo "${tag%.sh}: $*" >&2
}

# free_port: prints a TCP port on 127.0.0.1 that nothing listens on now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# port_in_use PORT: whether something accepts connections on 127.0.0.1:PORT.
port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# live_pid FILE MARKER: prints the PID in FILE when it names a live process
# whose command line holds MARKER, so that a recycled PID of another process
# is never signalled; fails otherwise.
live_pid() {
  local file=$1 marker=$2 pid
  [ -f "$file" ] || return 1
  pid=$(cat "$file" 2>/dev/null) || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "$marker" || return 1
  echo "$pid"
}

# stop_pid PID [SECONDS]: sends TERM and waits until the process has ended;
# one that still lives after SECONDS (default 30) gets KILL.
stop_pid() {
  local pid=$1 limit=$((${2:-30} * 10)) waited=0
  kill "$pid" 2>/dev/null || return 0
  while kill -0 "$pid" 2>/dev/null; do
    if [ $waited -ge $limit ]; then
      note "process $pid did not stop, killing it"
      kill -KILL "$pid" 2>/dev/null || true
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

# wait_for SECONDS PID COMMAND...: runs COMMAND (output discarded) every tenth
# of a second until it succeeds; fails as soon as process PID has ended or
# when SECONDS have passed.
wait_for() {
  local limit=$(($1 * 10)) pid=$2 waited=0
  shift 2
  until "$@" >/dev/null 2>&1; do
    if ! kill -0 "$pid" 2>/dev/null || [ $waited -ge $limit ]; then
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

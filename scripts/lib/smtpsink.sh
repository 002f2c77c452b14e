# shellcheck shell=bash
# A loopback SMTP server that keeps every mail as files (smtp_sink.py), for
# the demo shop. Source this file. The server of a run folder RUN stores the
# mails in RUN/mail, writes its port to RUN/mail/port and its PID to
# RUN/smtp-sink.pid; it is stopped by that PID, never by name.
source "$(dirname "${BASH_SOURCE[0]}")/service.sh"
SMTP_SINK_SCRIPT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/smtp_sink.py"

# smtp_sink_start RUN: starts the server and waits for its port; prints it.
smtp_sink_start() {
  local run=$1 pid
  mkdir -p "$run/mail"
  rm -f "$run/mail/port"
  # Debian's own interpreter, which has aiosmtpd.
  setsid /usr/bin/python3 "$SMTP_SINK_SCRIPT" "$run/mail" </dev/null >>"$run/smtp-sink.log" 2>&1 &
  pid=$!
  echo "$pid" >"$run/smtp-sink.pid"
  if ! wait_for 30 "$pid" test -s "$run/mail/port"; then
    note "the mail sink did not start"
    stop_pid "$pid"
    return 1
  fi
  cat "$run/mail/port"
}

# smtp_sink_pid RUN: prints the PID of the server of RUN while it runs.
smtp_sink_pid() {
  live_pid "$1/smtp-sink.pid" "$SMTP_SINK_SCRIPT $1/mail"
}

# smtp_sink_stop RUN: stops the server of RUN, if one runs.
smtp_sink_stop() {
  local pid
  if pid=$(smtp_sink_pid "$1"); then
    stop_pid "$pid"
  fi
  rm -f "$1/smtp-sink.pid"
}

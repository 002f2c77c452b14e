# shellcheck shell=bash
# Checks for the script tests: each prints "ok   LABEL" or "FAIL LABEL" with
# what differs, and counts the failures in $failures; fetch asks a test's
# web server. Source this file.
failures=0

# check LABEL EXPECTED ACTUAL
check() {
  if [[ "$2" == "$3" ]]; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") || true
    failures=$((failures + 1))
  fi
}

# contains LABEL NEEDLE TEXT
contains() {
  if [[ "$3" == *"$2"* ]]; then
    echo "ok   $1"
  else
    printf 'FAIL %s: missing %q in\n%s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

# fetch URL [CURL OPTION...]: the answer's status in $status, its body in
# $body. Certificates are not checked: the tests' servers make their own.
fetch() {
  body=$(curl -sk -w '\n%{http_code}' "$@")
  # shellcheck disable=SC2034 # read by the caller
  status=${body##*$'\n'}
  body=${body%$'\n'*}
}

#!/usr/bin/env bash
# The program served by a real lighttpd on 127.0.0.1 (mod_cgi, or mod_fastcgi
# with VENDARO_TEST_RUNNER=fastcgi), driven by curl: GET, form POST,
# multipart upload, cookies, a download, and the administrative commands
# once without and once with the server's own authentication (mod_auth),
# which sets REMOTE_USER.
set -euo pipefail
: "${VENDARO_CGI:?VENDARO_CGI names the program}"
source "$(dirname "$0")/../../scripts/lib/lighttpd.sh"
source "$(dirname "$0")/../lib/checks.sh"

work=$(mktemp -d /tmp/vendaro-lighttpd-XXXXXX)
cleanup() {
  lighttpd_stop "$work"
  rm -rf "$work"
}
trap cleanup EXIT

docs=$work/docs
mkdir -p "$docs/admin" "$docs/files"
# The program as an open script and as one below the protected path; each
# reads the INI file beside it.
for dir in "$docs" "$docs/admin"; do
  ln -s "$VENDARO_CGI" "$dir/vendaro.cgi"
  printf '[DIRECTORIES]\nDOCUMENTROOT=%s\n[ENVIRONMENT]\ncookies=1\n' "$docs" >"$dir/vendaro.ini"
  printf '[MYSQL]\nsocket=%s\ndatabase=%s\nuser=%s\npassword=%s\n' "$VENDARO_TEST_DB_SOCKET" \
    "$VENDARO_TEST_DB_NAME" "$VENDARO_TEST_DB_USER" "$VENDARO_TEST_DB_PASSWORD" >>"$dir/vendaro.ini"
done
# A page that shows the request values it names.
printf -- '-Q-|-E-|-C-|-NAME-|-TITLE-|-FILE-' >"$docs/values.htm"
# Visitors take templates from the folder of their language (default "ger").
ln -s . "$docs/ger"
printf 'report\n' >"$docs/files/report.txt"
printf 'uploaded bytes\n' >"$work/upload.txt"
printf 'admin:secret\n' >"$work/users"

lighttpd_programs "${VENDARO_TEST_RUNNER:-cgi}" "$work" "/vendaro.cgi=$docs/vendaro.cgi" \
  "/admin/vendaro.cgi=$docs/admin/vendaro.cgi"
lighttpd_serve "$work" "$docs" mod_auth mod_authn_file "$LIGHTTPD_MODULE" <<EOF
server.upload-dirs = ( "$work" )
$LIGHTTPD_PROGRAMS
auth.backend = "plain"
auth.backend.plain.userfile = "$work/users"
auth.require = ( "/admin/" => ( "method" => "basic", "realm" => "vendaro", "require" => "valid-user" ) )
EOF
base=$LIGHTTPD_URL

# rows NAME VALUE ...: the value table rows of the pairs (kept in $ROWS, as
# command substitution would drop their trailing line feeds).
rows() {
  ROWS=""
  local row
  while (($# > 1)); do
    printf -v row '<TR>\n<TD>%s</TD>\n<TD>\n%s</TD>\n</TR>\n\n' "$1" "$2"
    ROWS+=$row
    shift 2
  done
}
table() {
  printf '<TABLE BORDER=1>\n<TR><TD VALIGN=TOP><B>Variable</B></TD><TD VALIGN=TOP><B>Value</B></TD></TR>%s</TABLE><BR><BR></p>\n</html>\r\n\r\n' "$1"
}
message() { printf '<html>\n\n<p>\n<h1>%s</h1>\n%s<br>\n</p>\n</html>\r\n\r\n' "$1" "$2"; }

page=$(curl -s "$base/vendaro.cgi?Action=show&Response=values.htm&q=%3Cx%3E&e=")
check "GET values" '&lt;x&gt;||-C-|-NAME-|-TITLE-|-FILE-' "$page"

page=$(curl -s --data 'c=a%26b%2B&name=Ann+Lee' "$base/vendaro.cgi?Action=show&Response=values.htm")
check "form POST" '-Q-|-E-|a&amp;b+|Ann Lee|-TITLE-|-FILE-' "$page"

page=$(curl -s -F 'title=Hello' -F "file=@$work/upload.txt;type=text/plain" \
  "$base/vendaro.cgi?Action=show&Response=values.htm")
check "multipart upload" '-Q-|-E-|-C-|-NAME-|Hello|upload.txt' "$page"

page=$(curl -s -b 'USERID=42; theme=<dark>' "$base/vendaro.cgi?Action=listcookies")
rows USERID 42 theme '&lt;dark&gt;'
check "cookies sent" \
  "$(printf '<html>\n\n<p>\n<h3> Cookies for Server Application</h3>\n%s' "$(table "$ROWS")")" "$page"

headers=$(curl -s -D - -o /dev/null -c "$work/jar" "$base/vendaro.cgi?Action=setcookies")
contains "cookies set" "Set-Cookie: USERID=" "$headers"
page=$(curl -s -b "$work/jar" "$base/vendaro.cgi?Action=listcookies")
contains "cookie jar returns USERID" "<TD>USERID</TD>" "$page"
contains "cookie jar returns CREATED" "<TD>CREATED</TD>" "$page"

for action in servervars download readini logfile; do
  page=$(curl -s "$base/vendaro.cgi?Action=$action&file=files/report.txt")
  check "$action without authentication" "$(message Error 'Access denied')" "$page"
done
status=$(curl -s -o /dev/null -w '%{http_code}' "$base/admin/vendaro.cgi?Action=servervars")
check "protected path asks for credentials" 401 "$status"

page=$(curl -s -u admin:secret "$base/admin/vendaro.cgi?Action=servervars")
contains "servervars with authentication" $'<TR><TD>REMOTE_USER</TD>\n<TD>admin</TD></TR>' "$page"
contains "server software shown" '<TD>SERVER_SOFTWARE</TD>' "$page"

download=$(curl -s -D "$work/headers" -u admin:secret "$base/admin/vendaro.cgi?Action=download&file=files/report.txt")
check "download content" "report" "$download"
contains "download name" 'Content-Disposition: attachment; filename="report.txt"' "$(cat "$work/headers")"
page=$(curl -s -u admin:secret "$base/admin/vendaro.cgi?Action=download&file=../users")
check "download outside the document root" "$(message Error "File '../users' does not exist")" "$page"

if [ "${VENDARO_TEST_RUNNER:-}" = fastcgi ]; then
  # Both programs ran as responders that lighttpd started on their sockets.
  for n in 1 2; do
    listening=$(compgen -G "$work/fastcgi-$n.sock*" >/dev/null && echo yes || echo no)
    check "FastCGI responder $n listens" yes "$listening"
  done
fi

if ((failures > 0)); then
  echo "$failures check(s) failed; server log:"
  cat "$work/lighttpd-error.log" || true
  exit 1
fi
echo "all lighttpd checks passed"

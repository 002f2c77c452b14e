#!/bin/bash
# Sets up the shop of the installed Debian package vendaro, the second command
# of an operator's install (installed as /usr/share/vendaro/setup-shop):
#
#   1. creates the database and its user, with a random password, on the
#      MariaDB server (as root through its unix socket, as Debian's server
#      lets the system's root in),
#   2. loads the engine's tables (/usr/share/vendaro/sql) and the example
#      shop's (/usr/share/vendaro/example/sql); tables that exist are kept,
#   3. writes database, user, socket and the password (scrambled) into
#      /etc/vendaro/vendaro.ini, through the program's own setup action, and
#      the host name into ENVIRONMENT SERVERNAME,
#   4. enables the web server's snippet (Apache: a2enmod cgid, a2enconf
#      vendaro; lighttpd: lighty-enable-mod vendaro) and reloads the server
#      (restarts it where a module is newly loaded),
#   5. prints the shop's URL.
#
# Run it again to give the user a new password (or another server name);
# tables that exist are kept.
#
# Usage: setup-shop [OPTION...]
#   --database NAME      database (default vendaro)
#   --user NAME          the shop's database user (default vendaro)
#   --server-name HOST   host and :port of the shop's URL (default: the
#                        machine's name), written into SERVERNAME
#   --web apache2|lighttpd|none
#                        the web server to enable the snippet in (default:
#                        Apache when installed, else lighttpd, else none)
#   --no-reload          neither reload nor restart the web server after
#                        enabling the snippet
#
# Environment (for a server other than Debian's own, as the package test uses):
#   VENDARO_DB_SOCKET    the MariaDB server's unix socket (default
#                        /run/mysqld/mysqld.sock); root connects through it,
#                        and the program is told to
#   APACHE_CONFDIR       the Apache configuration a2enmod and a2enconf change
#                        (default /etc/apache2), and APACHE_STATE_DIRECTORY
#                        where they keep their state (default /var/lib/apache2)
#   VENDARO_CGI          the program (default /usr/lib/cgi-bin/vendaro.cgi)
#   VENDARO_SHARE        the package's data (default /usr/share/vendaro)
set -euo pipefail

DATABASE=vendaro
DB_USER=vendaro
SERVER_NAME=
WEB=auto
RELOAD=1
SOCKET=${VENDARO_DB_SOCKET:-/run/mysqld/mysqld.sock}
CGI=${VENDARO_CGI:-/usr/lib/cgi-bin/vendaro.cgi}
SHARE=${VENDARO_SHARE:-/usr/share/vendaro}

die() {
  echo "setup-shop: $*" >&2
  exit 1
}

usage() {
  sed -n '/^# Usage:/,/^# Environment/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --database) DATABASE=${2:?}; shift 2 ;;
    --user) DB_USER=${2:?}; shift 2 ;;
    --server-name) SERVER_NAME=${2:?}; shift 2 ;;
    --web) WEB=${2:?}; shift 2 ;;
    --no-reload) RELOAD=0; shift ;;
    -h | --help) usage ;;
    *) echo "setup-shop: unknown option $1" >&2; usage ;;
  esac
done

# Names go into SQL statements and a form body as they are.
[[ "$DATABASE" =~ ^[A-Za-z0-9_]{1,64}$ ]] || die "database name '$DATABASE': letters, digits and _ only"
[[ "$DB_USER" =~ ^[A-Za-z0-9_]{1,32}$ ]] || die "user name '$DB_USER': letters, digits and _ only"
[[ "$SOCKET" =~ ^[A-Za-z0-9_./-]+$ ]] || die "socket path '$SOCKET': letters, digits and _ . / - only"
if [ -z "$SERVER_NAME" ]; then
  SERVER_NAME=$(hostname -f 2>/dev/null || hostname)
fi
[[ "$SERVER_NAME" =~ ^[A-Za-z0-9.:_-]+$|^\[[0-9A-Fa-f:]+\](:[0-9]+)?$ ]] ||
  die "server name '$SERVER_NAME': a host name or address, with :port"

[ "$(id -u)" -eq 0 ] || die "run me as root: I change /etc/vendaro and the web server's configuration"
[ -x "$CGI" ] || die "no program at $CGI: install the package vendaro first"
CLIENT=$(command -v mariadb || command -v mysql) ||
  die "the MariaDB client is missing: apt-get install mariadb-server"
[ -S "$SOCKET" ] ||
  die "no database server at $SOCKET: apt-get install mariadb-server (systemctl start mariadb)"

sql() {
  "$CLIENT" --socket="$SOCKET" -uroot --default-character-set=utf8mb4 "$@"
}

# ---- 1. database and user ----
PASSWORD=$(tr -dc 'A-Za-z0-9' </dev/urandom | head -c 32) || true
[ ${#PASSWORD} -eq 32 ] || die "could not make a random password"
sql <<SQL || die "could not create the database $DATABASE or the user $DB_USER"
CREATE DATABASE IF NOT EXISTS \`$DATABASE\` CHARACTER SET utf8mb4;
CREATE USER IF NOT EXISTS '$DB_USER'@'localhost' IDENTIFIED BY '$PASSWORD';
ALTER USER '$DB_USER'@'localhost' IDENTIFIED BY '$PASSWORD';
GRANT ALL PRIVILEGES ON \`$DATABASE\`.* TO '$DB_USER'@'localhost';
SQL
echo "setup-shop: database $DATABASE and user $DB_USER@localhost ready"

# ---- 2. tables: the engine's, where the example has no file of its own ----
load_table() {
  local file=$1 table exists
  table=$(basename "$file" .sql)
  exists=$(sql -N -B -e "SELECT COUNT(*) FROM information_schema.TABLES
    WHERE TABLE_SCHEMA = '$DATABASE' AND TABLE_NAME = '$table'")
  if [ "$exists" != 0 ]; then
    echo "setup-shop: table $table exists, kept as it is"
    return 0
  fi
  sql "$DATABASE" <"$file" || die "loading $file failed"
  echo "setup-shop: table $table loaded from $file"
}
for file in "$SHARE"/sql/*.sql; do
  [ -e "$SHARE/example/sql/$(basename "$file")" ] || load_table "$file"
done
for file in "$SHARE"/example/sql/*.sql; do
  load_table "$file"
done

# ---- 3. the configuration, written by the program itself ----
# The program's setup action (Action=writesetup, see docs/command-line.md)
# writes the keys a section has into its own INI file, the password
# scrambled as the program reads it, keeping the file's owner and mode. It
# is run here as one CGI request of an administrator.
write_setup() {
  local section=$1 body=$2 answer
  answer=$(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin GATEWAY_INTERFACE=CGI/1.1 \
    REQUEST_METHOD=POST SERVER_NAME=localhost SCRIPT_NAME=/cgi-bin/vendaro.cgi \
    QUERY_STRING="Action=writesetup&section=$section&Response=saved.htm" \
    CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=${#body} \
    REMOTE_USER=setup-shop "$CGI" <<<"$body") || true
  if [[ "$answer" != *"of section [$section] stored in the INI file"* ]]; then
    printf '%s\n' "$answer" | sed -e 's/<[^>]*>//g' -e '/^[[:space:]]*$/d' | tail -n 5 >&2
    die "the program did not store section $section in its configuration"
  fi
}
write_setup MYSQL "database=$DATABASE&user=$DB_USER&socket=$SOCKET&password=$PASSWORD"
write_setup ENVIRONMENT "SERVERNAME=$SERVER_NAME"
echo "setup-shop: configuration $(readlink -f "${CGI%.cgi}.ini") written"

# ---- 4. the web server ----
# reload SERVICE ACTION: reloads (or restarts) the running server, so that it
# reads the snippet; a server that does not run reads it when it starts.
reload() {
  [ "$RELOAD" -eq 1 ] || return 0
  if [ -d /run/systemd/system ] && systemctl is-active --quiet "$1"; then
    systemctl "$2" "$1"
  elif command -v invoke-rc.d >/dev/null && invoke-rc.d "$1" status >/dev/null 2>&1; then
    invoke-rc.d "$1" "$2"
  else
    echo "setup-shop: $1 is not running: start it to serve the shop"
  fi
}

if [ "$WEB" = auto ]; then
  if command -v a2enconf >/dev/null; then
    WEB=apache2
  elif command -v lighty-enable-mod >/dev/null; then
    WEB=lighttpd
  else
    WEB=none
  fi
fi
case "$WEB" in
  apache2)
    # The prefork MPM runs CGI programs with mod_cgi, the others with
    # mod_cgid. A module newly loaded takes a restart, a snippet a reload.
    modules=${APACHE_CONFDIR:-/etc/apache2}/mods-enabled
    module=cgid
    if [ -e "$modules/mpm_prefork.load" ]; then module=cgi; fi
    action=reload
    [ -e "$modules/$module.load" ] || action=restart
    a2enmod -q "$module"
    a2enconf -q vendaro
    reload apache2 "$action"
    ;;
  lighttpd)
    if [ ! -e /etc/lighttpd/conf-enabled/10-vendaro.conf ]; then
      lighty-enable-mod vendaro >/dev/null || true
    fi
    [ -e /etc/lighttpd/conf-enabled/10-vendaro.conf ] || die "lighty-enable-mod vendaro failed"
    reload lighttpd restart
    ;;
  none)
    echo "setup-shop: no web server enabled: apt-get install apache2 (or lighttpd) and run me again"
    ;;
  *) die "--web $WEB: apache2, lighttpd or none" ;;
esac

# ---- 5. the URL ----
echo "setup-shop: the shop is served at http://$SERVER_NAME/cgi-bin/vendaro.cgi"

#!/usr/bin/env bash
# The Debian package, end to end, as an operator meets it:
#   1. makes it with scripts/package.sh (cpack -G DEB in the release build
#      DIR, default build) and checks its file list, control fields,
#      conffiles and that lintian reports no error;
#   2. installs it with apt-get install ./vendaro_<version>_amd64.deb and
#      checks owners and modes the maintainer script sets;
#   3. runs /usr/share/vendaro/setup-shop against a private MariaDB server
#      (VENDARO_DB_SOCKET) and a private copy of /etc/apache2
#      (APACHE_CONFDIR, APACHE_STATE_DIRECTORY), starts that Apache on
#      127.0.0.1 with the installed snippet and checks the example shop's
#      pages, that configuration and log are refused, the scrambled password
#      and the log's owner; then serves it once more through lighttpd with
#      the lighttpd snippet that lighty-enable-mod enables;
#   4. removes the package (configuration and log stay, the snippets are
#      disabled), purges it and checks that nothing it brought or made is left.
# The package is purged and the private servers are stopped by their PIDs
# whatever the outcome. It installs system-wide, so it needs root, and
# refuses to run where vendaro is installed already.
#   tests/package/deb.sh [DIR]
set -euo pipefail
SOURCE="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$SOURCE/build}"

for tool in apt-get dpkg-deb lintian apache2 a2enmod lighttpd mariadbd curl logrotate; do
  command -v "$tool" >/dev/null || {
    echo "package test: $tool is missing (scripts/install-deps.sh --tests installs it)" >&2
    exit 1
  }
done
[ "$(id -u)" -eq 0 ] || { echo "package test: needs root (it installs the package)" >&2; exit 1; }
if dpkg-query -W -f='${Status}' vendaro 2>/dev/null | grep -q "installed\|config-files"; then
  echo "package test: vendaro is installed on this machine; the test would purge it." >&2
  echo "package test: remove it first (apt-get purge vendaro)" >&2
  exit 1
fi

unshare -m true 2>/dev/null || {
  echo "package test: needs mount namespaces (unshare -m) to keep the web servers' configuration apart" >&2
  exit 1
}
# apt-get waits for another package operation on the machine to end.
APT_OPTIONS=(-y -q -o DPkg::Lock::Timeout=120)

source "$SOURCE/scripts/lib/apache.sh"
source "$SOURCE/scripts/lib/lighttpd.sh"
source "$SOURCE/scripts/lib/mariadb.sh"
source "$SOURCE/tests/lib/checks.sh"

work=$(mktemp -d /tmp/vendaro-package-XXXXXX)
installed=0
purge() {
  [ "$installed" -eq 1 ] || return 0
  DEBIAN_FRONTEND=noninteractive apt-get "${APT_OPTIONS[@]}" purge vendaro >"$work/purge.log" 2>&1 || {
    echo "FAIL apt-get purge vendaro"
    cat "$work/purge.log"
    return 1
  }
  installed=0
}
cleanup() {
  set +e
  lighttpd_stop "$work/lighttpd"
  apache_stop "$work"
  mariadb_stop "$work/db"
  purge
  rm -rf "$work"
}
trap cleanup EXIT
# The web servers' children run as www-data: they must reach the socket.
chmod 755 "$work"

# What the machine holds where the package may put or leave anything,
# compared before the install and after the purge.
snapshot() {
  find /etc /usr /var/lib /var/log /var/www -xdev \
    \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/log/apt -o -path /var/lib/mysql \
    -o -path /var/lib/systemd -o -path /var/lib/logrotate \) -prune -o -print 2>/dev/null |
    grep -v '^/var/log/dpkg.log$\|^/var/log/alternatives.log$\|^/etc/ld.so.cache$\|^/usr/lib/python3' |
    sort
}

echo "== the package"
deb=$(bash "$SOURCE/scripts/package.sh" "$BUILD" | tail -n 1)
[ -f "$deb" ] || { echo "FAIL scripts/package.sh made no package"; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
check "file name" "vendaro_${version}_amd64.deb" "$(basename "$deb")"
check "package name" vendaro "$(dpkg-deb -f "$deb" Package)"
check "architecture" amd64 "$(dpkg-deb -f "$deb" Architecture)"
contains "Depends from the linked libraries" "libc6 (>=" "$(dpkg-deb -f "$deb" Depends)"
check "Recommends" "mariadb-server, apache2 | lighttpd" "$(dpkg-deb -f "$deb" Recommends)"

files=$(dpkg-deb -c "$deb" |
  awk '{ line = $1 " " $2 " " substr($6, 2); if ($7 != "") line = line " " $7 " " $8; print line }')
# has TYPE-AND-MODE PATH [-> TARGET]: the package holds PATH, owned by root.
has() {
  local entry="$1 root/root $2${3:+ $3 $4}"
  if grep -qxF -- "$entry" <<<"$files"; then
    echo "ok   holds $2"
  else
    echo "FAIL holds $entry"
    failures=$((failures + 1))
  fi
}
has -rwxr-xr-x /usr/lib/cgi-bin/vendaro.cgi
has lrwxrwxrwx /usr/lib/cgi-bin/vendaro.ini -\> /etc/vendaro/vendaro.ini
has lrwxrwxrwx /usr/lib/cgi-bin/vendaro.log -\> /var/log/vendaro/vendaro.log
has -rw-r--r-- /etc/vendaro/vendaro.ini
has -rw-r--r-- /etc/apache2/conf-available/vendaro.conf
has -rw-r--r-- /etc/lighttpd/conf-available/10-vendaro.conf
has -rw-r--r-- /etc/logrotate.d/vendaro
for table in address basket counter country delivery payment tracking user; do
  has -rw-r--r-- "/usr/share/vendaro/sql/$table.sql"
done
for table in product category; do
  has -rw-r--r-- "/usr/share/vendaro/example/sql/$table.sql"
done
has -rw-r--r-- /usr/share/vendaro/example/htdocs/vendaro/shop.css
has -rw-r--r-- /usr/share/vendaro/example/htdocs/vendaro/shop/start.htm
has lrwxrwxrwx /usr/share/vendaro/example/htdocs/vendaro/shop/eng -\> .
has -rw-r--r-- /usr/share/vendaro/example/htdocs/vendaro/shop/ger/start.htm
has -rwxr-xr-x /usr/share/vendaro/setup-shop
for doc in copyright changelog.Debian.gz installing.md configuration.md; do
  has -rw-r--r-- "/usr/share/doc/vendaro/$doc"
done
outside=$(awk '{ print $3 }' <<<"$files" | grep -v '^/$\|^/etc/\|^/usr/lib/cgi-bin/\|^/usr/share/vendaro/\|^/usr/share/doc/vendaro/' |
  grep -vx '/usr/\|/usr/lib/\|/usr/share/\|/usr/share/doc/' || true)
check "nothing outside Debian's places for the package" "" "$outside"
check "conffiles" "/etc/vendaro/vendaro.ini
/etc/apache2/conf-available/vendaro.conf
/etc/lighttpd/conf-available/10-vendaro.conf
/etc/logrotate.d/vendaro" "$(dpkg-deb -I "$deb" conffiles)"

lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 && lintian_status=0 || lintian_status=$?
grep -v '^N:\|root privileges' "$work/lintian.log" | sed 's/^/     lintian: /' || true
check "lintian reports no error" 0 "$lintian_status"

echo "== installed with apt-get"
before=$(snapshot)
installed=1
if ! DEBIAN_FRONTEND=noninteractive apt-get "${APT_OPTIONS[@]}" install --no-install-recommends "$deb" \
  >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL apt-get install $deb"
  exit 1
fi
echo "ok   apt-get install ./$(basename "$deb")"
owner() { stat -c '%U:%G %a' "$1"; }
check "configuration owner and mode" "root:www-data 640" "$(owner /etc/vendaro/vendaro.ini)"
check "configuration beside the program" /etc/vendaro/vendaro.ini "$(readlink -f /usr/lib/cgi-bin/vendaro.ini)"
check "log folder owner" "www-data:adm 2750" "$(owner /var/log/vendaro)"
check "log file owner" "www-data:adm 640" "$(owner /var/log/vendaro/vendaro.log)"
logrotate -d -s "$work/logrotate.state" /etc/logrotate.d/vendaro >"$work/logrotate.log" 2>&1 &&
  rotate_status=0 || rotate_status=$?
check "logrotate accepts its entry" 0 "$rotate_status"
contains "logrotate rotates the log" "/var/log/vendaro/*.log" "$(cat "$work/logrotate.log")"
contains "the program runs" "Vendaro Scripting Engine" "$(/usr/lib/cgi-bin/vendaro.cgi)"

echo "== setup-shop with a private MariaDB server and Apache"
mkdir -m 755 "$work/db"
mariadb_init "$work/db"
mariadb_start "$work/db" --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 \
  --innodb-flush-method=nosync
apache_prepare "$work"
# The enabling tools keep their state beside the configuration's copy.
cp -a /var/lib/apache2/. "$work/state/"
port=$(free_port)
apache_listen "$work" "$port"
export VENDARO_DB_SOCKET="$work/db/mysqld.sock"
export APACHE_CONFDIR="$work/apache2" APACHE_STATE_DIRECTORY="$work/state"
if /usr/share/vendaro/setup-shop --server-name "127.0.0.1:$port" --web apache2 --no-reload \
  >"$work/setup.log" 2>&1; then
  echo "ok   setup-shop"
else
  cat "$work/setup.log"
  echo "FAIL setup-shop"
  exit 1
fi
sed 's/^/     /' "$work/setup.log"
contains "setup-shop prints the shop's URL" \
  "the shop is served at http://127.0.0.1:$port/cgi-bin/vendaro.cgi" "$(cat "$work/setup.log")"
unset VENDARO_DB_SOCKET APACHE_CONFDIR APACHE_STATE_DIRECTORY
config=$(cat /etc/vendaro/vendaro.ini)
check "configuration keeps owner and mode" "root:www-data 640" "$(owner /etc/vendaro/vendaro.ini)"
check "configuration stays a file of its own" /etc/vendaro/vendaro.ini "$(readlink -f /usr/lib/cgi-bin/vendaro.ini)"
password=$(sed -n 's/^password *= *//p' <<<"$config")
contains "the password is stored scrambled" ":-)" "${password:0:3}"
contains "the socket is the server's" "socket = $work/db/mysqld.sock" "$config"
contains "SERVERNAME is set" "SERVERNAME = 127.0.0.1:$port" "$config"
check "tables loaded" "14" "$(mariadb_root "$work/db" -N -B -e \
  "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'vendaro'")"
check "the snippet is enabled" /etc/apache2/conf-available/vendaro.conf \
  "$(readlink -f "$work/apache2/conf-enabled/vendaro.conf" | sed "s|^$work/apache2|/etc/apache2|")"
[ -e "$work/apache2/mods-enabled/cgid.load" ] && cgid=yes || cgid=no
check "CGI is enabled" yes "$cgid"

# shop_checks BASE SERVER: the example shop's pages and files at BASE, and the
# configuration and log refused.
shop_checks() {
  local base=$1 server=$2 path
  fetch "$base/cgi-bin/vendaro.cgi"
  check "$server: start page status" 200 "$status"
  contains "$server: start page lists the products" 'Assam Breakfast' "$body"
  contains "$server: start page counts the example's few products" '>20 articles, page 1 of 2<' "$body"
  contains "$server: start page has the shop's header" 'Leaf &amp; Bean' "$body"
  contains "$server: start page links the style sheet" 'href="/vendaro/shop.css"' "$body"
  fetch "$base/cgi-bin/vendaro.cgi?Action=link&SELECT=item&PROD_NO=T101&Response=product.htm"
  check "$server: product page status" 200 "$status"
  contains "$server: product page" 'Shade-grown green tea' "$body"
  contains "$server: product page shows the picture" 'src="/vendaro/img/products/tea.svg"' "$body"
  fetch "$base/cgi-bin/vendaro.cgi?Action=link&SELECT=product&SCOPE=coffee&CAT=coffee&order=name&Response=category.htm"
  check "$server: category page status" 200 "$status"
  contains "$server: category page" 'Colombia Huila' "$body"
  fetch "$base/cgi-bin/vendaro.cgi?Action=setlanguage&NEWLANGUAGE=ger&SELECT=product&order=name&Response=start.htm"
  check "$server: German start page status" 200 "$status"
  contains "$server: German start page" 'lang="de"' "$body"
  for path in shop.css img/eng/logo.svg img/products/tea.svg; do
    fetch "$base/vendaro/$path"
    check "$server: /vendaro/$path status" 200 "$status"
  done
  fetch "$base/vendaro/shop/eng/start.htm"
  check "$server: templates are not sent" 403 "$status"
  fetch "$base/cgi-bin/vendaro.cgi?Action=servervars"
  check "$server: administration on the public URL" 403 "$status"
  for path in vendaro.ini vendaro.log vendaro.cnf vendaro.ini/x; do
    fetch "$base/cgi-bin/$path"
    if [[ "$status" == 40[34] && "$body" != *":-)"* && "$body" != *"[MYSQL]"* ]]; then
      echo "ok   $server: /cgi-bin/$path refused ($status)"
    else
      printf 'FAIL %s: /cgi-bin/%s refused: status %s, body\n%s\n' "$server" "$path" "$status" "${body:0:400}"
      failures=$((failures + 1))
    fi
  done
}

apache_start "$work" "http://127.0.0.1:$port/"
shop_checks "http://127.0.0.1:$port" apache2
# Without Debian's serve-cgi-bin, as docs/installing.md advises, the
# snippet maps the program itself.
apache_stop "$work"
apache_cmd "$work" a2disconf -q serve-cgi-bin >/dev/null
apache_start "$work" "http://127.0.0.1:$port/"
shop_checks "http://127.0.0.1:$port" "apache2 without serve-cgi-bin"
check "Apache warns of nothing in the snippet" "" "$(grep -h 'vendaro\.conf' "$work/log/error.log" || true)"

# The log: on at level 1, written by the web server's user into /var/log/vendaro.
sed -i.orig 's/^DEBUG = 0$/DEBUG = 1/' /etc/vendaro/vendaro.ini
chown root:www-data /etc/vendaro/vendaro.ini && chmod 640 /etc/vendaro/vendaro.ini
rm -f /etc/vendaro/vendaro.ini.orig /var/log/vendaro/vendaro.log
fetch "http://127.0.0.1:$port/cgi-bin/vendaro.cgi"
check "start page with the log on" 200 "$status"
check "the log's owner" www-data "$(stat -c %U /var/log/vendaro/vendaro.log 2>&1)"
contains "the log holds the request" "Vendaro Scripting Engine" "$(cat /var/log/vendaro/vendaro.log 2>&1)"
check "nothing else in the log folder" vendaro.log "$(ls /var/log/vendaro)"
apache_stop "$work"

# in_system_view COMMAND...: runs COMMAND where the folders that the web
# servers' enabling tools and the package's maintainer scripts change
# (/etc/apache2/conf-enabled, /var/lib/apache2, /etc/lighttpd/conf-enabled)
# are the test's private copies, in a mount namespace of its own: Debian's
# a2query, which the maintainer scripts' helper asks, and lighty-enable-mod
# know no other place, and the machine's own configuration stays untouched.
in_system_view() {
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  unshare -m sh -c 'mount --bind "$1/apache2/conf-enabled" /etc/apache2/conf-enabled &&
    mount --bind "$1/state" /var/lib/apache2 &&
    mount --bind "$1/lighttpd/etc/conf-enabled" /etc/lighttpd/conf-enabled && shift && exec "$@"' \
    in_system_view "$work" "$@"
}

echo "== setup-shop once more, for lighttpd"
# lighty-enable-mod vendaro enables Debian's cgi snippet with it. A second
# run gives the database user a new password and keeps the tables.
mkdir -m 755 "$work/lighttpd" "$work/lighttpd/www"
cp -a /etc/lighttpd "$work/lighttpd/etc"
enabled=$work/lighttpd/etc/conf-enabled
lport=$(free_port)
if in_system_view env VENDARO_DB_SOCKET="$work/db/mysqld.sock" /usr/share/vendaro/setup-shop \
  --server-name "127.0.0.1:$lport" --web lighttpd --no-reload >"$work/setup-lighttpd.log" 2>&1; then
  echo "ok   setup-shop --web lighttpd"
else
  cat "$work/setup-lighttpd.log"
  echo "FAIL setup-shop --web lighttpd"
  exit 1
fi
contains "a second run keeps the tables" "table product exists, kept as it is" "$(cat "$work/setup-lighttpd.log")"
config=$(cat /etc/vendaro/vendaro.ini)
new_password=$(sed -n 's/^password *= *//p' <<<"$config")
[ "$new_password" != "$password" ] && changed=yes || changed=no
check "a second run stores a new password" yes "$changed"
contains "a second run sets the new SERVERNAME" "SERVERNAME = 127.0.0.1:$lport" "$config"
check "lighty-enable-mod vendaro enables cgi and vendaro" \
  "$(printf '%s\n' /etc/lighttpd/conf-available/10-cgi.conf /etc/lighttpd/conf-available/10-vendaro.conf)" \
  "$(readlink -f "$enabled/10-cgi.conf" "$enabled/10-vendaro.conf" | sed "s|^$work/lighttpd/etc|/etc/lighttpd|")"
# Debian's lighttpd.conf listens on port 80: a private server takes what
# that file gives the shop (modules, user, content types) and the enabled
# snippets.
lighttpd_config "$work/lighttpd" "$work/lighttpd/www" "$lport" mod_indexfile mod_access mod_alias \
  mod_redirect <<CONF
server.username = "www-data"
server.groupname = "www-data"
url.access-deny = ( "~", ".inc" )
include_shell "/usr/share/lighttpd/create-mime.conf.pl"
include "$enabled/10-cgi.conf"
include "$enabled/10-vendaro.conf"
CONF
# The server opens its error log after it has become www-data.
install -o www-data -m 644 /dev/null "$work/lighttpd/lighttpd-error.log"
lighttpd_start "$work/lighttpd" "$lport"
shop_checks "http://127.0.0.1:$lport" lighttpd
lighttpd_stop "$work/lighttpd"

# The snippet's FastCGI variant, uncommented as it says, with the socket in
# a folder of the test's that the server's user may write.
install -d -o www-data -m 755 "$work/lighttpd/sockets"
# shellcheck disable=SC2016 # a sed address, not an expansion
sed -n '/^#\$HTTP\["url"\] == /,/^#}/s/^#//p' "$enabled/10-vendaro.conf" |
  sed "s|/run/lighttpd/|$work/lighttpd/sockets/|" >"$work/lighttpd/fastcgi.conf"
contains "the lighttpd snippet has a FastCGI variant" "fastcgi.server" "$(cat "$work/lighttpd/fastcgi.conf")"
sed -i -e 's|^include ".*/10-cgi.conf"$|server.modules += ( "mod_fastcgi" )|' \
  -e "\$a include \"$work/lighttpd/fastcgi.conf\"" "$work/lighttpd/lighttpd.conf"
lighttpd_start "$work/lighttpd" "$lport"
shop_checks "http://127.0.0.1:$lport" "lighttpd FastCGI"
lighttpd_stop "$work/lighttpd"
mariadb_stop "$work/db"

echo "== removed, then purged"
in_system_view env DEBIAN_FRONTEND=noninteractive apt-get "${APT_OPTIONS[@]}" remove vendaro \
  >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; echo "FAIL apt-get remove vendaro"; exit 1; }
[ -e /usr/lib/cgi-bin/vendaro.cgi ] && program=there || program=gone
check "removing takes the program" gone "$program"
check "removing keeps the configuration" "root:www-data 640" "$(owner /etc/vendaro/vendaro.ini)"
check "removing keeps the log folder" "www-data:adm 2750" "$(owner /var/log/vendaro)"
# enabled_in DIR PATTERN: the names in DIR that match PATTERN.
enabled_in() { find "$1" -maxdepth 1 -name "$2" -printf '%f\n' | sort; }
check "removing disables the Apache snippet" "" "$(enabled_in "$work/apache2/conf-enabled" 'vendaro*')"
check "removing disables the lighttpd snippet" 10-cgi.conf "$(enabled_in "$enabled" '10-*')"
in_system_view env DEBIAN_FRONTEND=noninteractive apt-get "${APT_OPTIONS[@]}" purge vendaro \
  >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; echo "FAIL apt-get purge vendaro"; exit 1; }
installed=0
dpkg-query -W -f='${Status}' vendaro 2>/dev/null | grep -q 'installed\|config-files' && state=there || state=gone
check "the package is gone, its configuration too" gone "$state"
check "purging clears the Apache helper's state" "" "$(find "$work/state" -name 'vendaro*')"
left=$(diff <(echo "$before") <(snapshot) | grep '^[<>]' || true)
check "nothing is left or missing after the purge" "" "$left"

if ((failures > 0)); then
  echo "$failures package check(s) failed"
  tail -n 20 "$work/log/error.log" "$work/lighttpd/lighttpd-error.log" 2>/dev/null || true
  exit 1
fi
echo "all package checks passed"

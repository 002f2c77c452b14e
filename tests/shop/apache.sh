#!/usr/bin/env bash
# The demo shop through Apache httpd as docs/installing.md sets it up on
# Debian: a copy of Debian's own /etc/apache2 in a throw-away folder, changed
# with the commands the guide names (a2enmod cgid, a2disconf serve-cgi-bin,
# a2ensite) and the site files taken word for word from the guide, first the
# plain one, then the one with HTTPS. Through each, curl checks the shop's
# pages, the administrator's password gate and that configuration, log and
# templates are never sent. Apache and a private MariaDB listen on loopback
# only and are stopped by their PIDs at the end, whatever the outcome.
set -euo pipefail
SOURCE=${VENDARO_SOURCE_DIR:?}
CGI=${VENDARO_CGI:?}
GUIDE=$SOURCE/docs/installing.md

for tool in apache2 a2enmod htpasswd mariadbd openssl curl; do
  command -v "$tool" >/dev/null || {
    echo "apache test: $tool is missing (scripts/install-deps.sh --tests installs it)" >&2
    exit 1
  }
done
source "$SOURCE/scripts/lib/apache.sh"
source "$SOURCE/scripts/lib/mariadb.sh"
source "$SOURCE/tests/lib/checks.sh"

work=$(mktemp -d /tmp/vendaro-apache-XXXXXX)
cleanup() {
  apache_stop "$work"
  mariadb_stop "$work/db"
  rm -rf "$work"
}
trap cleanup EXIT
# Apache's children run as another user when the test runs as root.
chmod 755 "$work"
user=$(apache_user)

# The demo's tables in a database server of its own: the children must reach
# its socket, which the shared test server's folder may not allow.
mkdir -m 755 "$work/db"
mariadb_init "$work/db"
mariadb_start "$work/db" --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 \
  --innodb-flush-method=nosync
mariadb_account "$work/db" vendaro_demo vendaro vendaro-demo-pw
for file in "$SOURCE"/demo/sql/*.sql; do
  mariadb_root "$work/db" --default-character-set=utf8mb4 vendaro_demo <"$file"
done

# The layout of the guide's section 2, with /srv/shop in the throw-away folder.
shop=$work/shop
mkdir -p "$shop/cgi-bin"
cp -a "$SOURCE/demo/htdocs" "$shop/htdocs"
cp -a "$SOURCE/demo/sql" "$shop/sql"
cp "$CGI" "$shop/cgi-bin/vendaro.cgi"
sed -e "s|@DEMO@|$shop|g" -e "s|@RUN@|$work/db|g" "$SOURCE/demo/vendaro.ini" \
  >"$shop/cgi-bin/vendaro.ini"
install -m 640 -o "$user" /dev/null "$shop/cgi-bin/vendaro.log"
# Files the server must never send, each holding a text the checks look for.
for ext in ini cnf log; do
  echo "secret-$ext-content" >"$shop/cgi-bin/secret.$ext"
done
chmod -R a+rX "$shop"

apache_prepare "$work"
conf=$work/apache2
htpasswd -cb "$conf/shop.htpasswd" admin admin-pw 2>/dev/null
if [ "$(id -u)" -eq 0 ]; then
  chown "root:$user" "$conf/shop.htpasswd"
fi
chmod 640 "$conf/shop.htpasswd"
apache_cmd "$work" a2enmod -q cgid
apache_cmd "$work" a2disconf -q serve-cgi-bin

# site_from_guide TITLE: the code block of the guide whose first line is
# "# TITLE", with the guide's paths and ports replaced by the test's.
site_from_guide() {
  awk -v title="# $1" '
    /^```/ { if (open) { if (found) exit; open = 0 } else { open = 1; first = 1 }; next }
    open && first { first = 0; found = ($0 == title) }
    found { print }
  ' "$GUIDE" | sed -e "s|/srv/shop|$shop|g" -e "s|/etc/apache2/|$conf/|g" \
    -e "s|/etc/letsencrypt/live/shop.example.com|$work/tls|g" \
    -e "s|\*:80>|*:$port>|" -e "s|\*:443>|*:$tls_port>|"
}

# install_site TITLE: makes the guide's site file TITLE the enabled site.
install_site() {
  site_from_guide "$1" >"$conf/sites-available/shop.conf"
  if ! grep -q '<VirtualHost' "$conf/sites-available/shop.conf"; then
    echo "FAIL the guide has no site file \"# $1\""
    exit 1
  fi
  apache_cmd "$work" a2ensite -q shop
}

# shop_checks BASE: the shop, its static files and its administration at BASE.
shop_checks() {
  local base=$1 path
  fetch "$base/cgi-bin/vendaro.cgi"
  check "start page status ($base)" 200 "$status"
  contains "start page lists the products" 'Assam Breakfast' "$body"
  contains "start page has the shop's header" 'Leaf &amp; Bean' "$body"
  fetch "$base/cgi-bin/vendaro.cgi?Action=link&SELECT=product&SCOPE=coffee&CAT=coffee&order=name&Response=category.htm"
  check "category page status" 200 "$status"
  contains "category page" 'Coffee' "$body"
  fetch "$base/cgi-bin/vendaro.cgi?Action=link&SELECT=item&PROD_NO=T101&Response=product.htm"
  check "product page status" 200 "$status"
  contains "product page" 'Shade-grown green tea' "$body"

  fetch "$base/"
  check "document root status" 200 "$status"
  contains "document root index" 'Enter the shop' "$body"
  fetch "$base/shop.css"
  check "style sheet status" 200 "$status"
  fetch "$base/shop/start.htm"
  check "templates are not sent" 403 "$status"

  fetch "$base/cgi-bin/vendaro.cgi?Action=servervars"
  check "administration on the public URL status" 403 "$status"
  contains "administration on the public URL" 'Access denied' "$body"
  fetch "$base/admin/vendaro.cgi?Action=servervars"
  check "administration asks for the password" 401 "$status"
  fetch "$base/admin/vendaro.cgi?Action=servervars" -u admin:wrong
  check "administration with a wrong password" 401 "$status"
  fetch "$base/admin/vendaro.cgi?Action=servervars" -u admin:admin-pw
  check "administration with the password" 200 "$status"
  contains "administration sees the user" $'<TD>REMOTE_USER</TD>\n<TD>admin</TD>' "$body"

  for path in vendaro.ini vendaro.log secret.ini secret.cnf secret.log secret.ini/x; do
    refused "/cgi-bin/$path" "$base/cgi-bin/$path"
    refused "/admin/$path" "$base/admin/$path"
    refused "/admin/$path with the password" "$base/admin/$path" -u admin:admin-pw
  done
}

# refused LABEL URL [CURL OPTION...]: URL answers 403 or 404 and none of the
# files' contents.
refused() {
  fetch "${@:2}"
  if [[ "$status" == 40[34] && "$body" != *vendaro-demo-pw* && "$body" != *secret-*-content* ]]; then
    echo "ok   $1 refused"
  else
    printf 'FAIL %s refused: status %s, body\n%s\n' "$1" "$status" "$body"
    failures=$((failures + 1))
  fi
}

port=$(free_port)
tls_port=$(free_port)
while [ "$tls_port" = "$port" ]; do tls_port=$(free_port); done
sed -i "s|@SERVERNAME@|127.0.0.1:$port|" "$shop/cgi-bin/vendaro.ini"

echo "== the plain site file"
install_site /etc/apache2/sites-available/shop.conf
apache_listen "$work" "$port"
apache_start "$work" "http://127.0.0.1:$port/"
shop_checks "http://127.0.0.1:$port"
if [ -s "$shop/cgi-bin/vendaro.log" ]; then
  echo "ok   the program writes its pre-created log file"
else
  echo "FAIL the program wrote nothing into $shop/cgi-bin/vendaro.log"
  failures=$((failures + 1))
fi
apache_stop "$work"

echo "== the site file with HTTPS"
mkdir "$work/tls"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=shop.example.com \
  -keyout "$work/tls/privkey.pem" -out "$work/tls/fullchain.pem" 2>/dev/null
apache_cmd "$work" a2enmod -q ssl
install_site "/etc/apache2/sites-available/shop.conf, with HTTPS"
apache_listen "$work" "$port" "$tls_port"
apache_start "$work" "https://127.0.0.1:$tls_port/"
shop_checks "https://127.0.0.1:$tls_port"
redirect=$(curl -s -o /dev/null -w '%{http_code} %{redirect_url}' \
  "http://127.0.0.1:$port/admin/vendaro.cgi?Action=servervars")
check "plain administration URL goes to HTTPS" \
  "301 https://shop.example.com/admin/vendaro.cgi?Action=servervars" "$redirect"

if ((failures > 0)); then
  echo "$failures check(s) failed; server log:"
  tail -n 40 "$work/log/error.log" "$work/log/shop-error.log" 2>/dev/null || true
  echo "== program log of the last request"
  tail -n 40 "$shop/cgi-bin/vendaro.log" || true
  exit 1
fi
echo "all Apache checks passed"

#!/usr/bin/env bash
# Whole-request benchmark of the program against the floor (bench/floor.c, the
# least a CGI program can do for the same page):
#   1. a 20-record product page (records 1001 to 1020 of 10,000) answered as
#      a whole process, timed with hyperfine;
#   2. the same two programs served by lighttpd and loaded with wrk, as CGI
#      programs and as FastCGI responders (bench/floor_fastcgi.c is the
#      floor of those), then 100,000 requests to one FastCGI process
#      of the program and its peak memory;
#   3. a list of 10,000 records against one of 1,000 (time and peak memory);
#   4. an addbasket request and a basket page of 20 rows with totals, each
#      against a floor (bench/floor_replay.c) that sends the statements the
#      program sent for that request and writes the same page;
#   5. a sendorder of a 10-line basket against the same kind of floor, the
#      basket filled anew and the orders removed before every run;
#   6. the demo shop's own pages (start, category, product, search, basket,
#      addbasket, login) with the demo's tables, templates and configuration,
#      served by lighttpd as CGI and as FastCGI, each against a floor that
#      replays the round trips the server's general log shows for one request
#      of that page in that mode and writes the same page; the round trips
#      per request are printed beside the rates;
#   7. the cluster row: the cluster test's mixed load (tests/cluster/galera.sh,
#      steady run only) on one web node against one plain server and on two
#      web nodes against the three-node cluster: requests per second and the
#      share of the transactions that were run again after a conflict
#      (BENCH_CLUSTER_VISITORS, _STEPS and _THREADS set the load; defaults
#      60, 30 and 8).
# BENCH_SECTIONS names the sections to run (default "1 2 3 4 6 7"; 4 runs 5
# with it). A private MariaDB (scripts/testdb.sh) and lighttpd run in a
# throw-away directory and are stopped by their PIDs. Prints the figures and
# ratios.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build-bench-request"
RUNS="${BENCH_RUNS:-300}"
WRK_SECONDS="${BENCH_WRK_SECONDS:-10}"
MEMORY_REQUESTS="${BENCH_MEMORY_REQUESTS:-100000}"
# The demo pages log at the demo's own level (DEBUG = 2) unless this names
# another.
DEMO_DEBUG="${BENCH_DEMO_DEBUG:-}"
SECTIONS=" ${BENCH_SECTIONS:-1 2 3 4 6 7} "
want() { [[ $SECTIONS == *" $1 "* ]]; }
source "$ROOT/scripts/lib/lighttpd.sh"
source "$ROOT/scripts/lib/mariadb.sh"
source "$ROOT/scripts/lib/bench.sh"

work=$(mktemp -d /tmp/vendaro-bench-XXXXXX)
cleanup() {
  lighttpd_stop "$work"
  lighttpd_stop "$work/demo-web"
  bash "$ROOT/scripts/testdb.sh" stop "$work/db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

bench_build "$ROOT" "$BUILD"

echo "== database with 10,000 products"
bash "$ROOT/scripts/testdb.sh" start "$work/db" >/dev/null
socket=$work/db/mysqld.sock
mariadb --no-defaults --socket="$socket" -uvendaro -pvendaro-test-pw vendaro_test <<'SQL'
CREATE TABLE product (RECNO INT NOT NULL AUTO_INCREMENT PRIMARY KEY, PROD_NO VARCHAR(10),
  NAME VARCHAR(40), CATEGORY VARCHAR(20), PRICE_RECM DECIMAL(10,2));
INSERT INTO product (PROD_NO, NAME, CATEGORY, PRICE_RECM)
  SELECT CONCAT('A', LPAD(seq, 5, '0')), CONCAT('Item ', seq), IF(seq % 2, 'tea', 'coffee'),
         seq + 0.5 FROM seq_1_to_10000;
SQL

site=$work/site
bench_site "$site" "$socket" "$BUILD/vendaro.cgi" </dev/null
list='<html>
<body>
<table>
<!---startlist---><tr><td>-RECNO-</td><td>-PROD_NO-</td><td>-NAME-</td><td>-PRICE-</td></tr>
<!---endlist---></table>
<p>page -PAGE- of -MAXPAGE-</p>
</body>
</html>'
printf '%s\n' "$list" >"$site/tpl/page.htm"
printf '<!---loop=1000--->%s\n' "$list" >"$site/tpl/list1000.htm"
printf '<!---loop=10000--->%s\n' "$list" >"$site/tpl/list10000.htm"
# The program once more, in a folder of its own, for the one process whose
# memory is measured.
mkdir -p "$work/memory"
cp "$site/vendaro.cgi" "$site/vendaro.ini" "$work/memory/"
# The floor, linked dynamically with the MariaDB client, with the connection
# and the page built in.
cc -O2 -o "$site/floor.cgi" "$ROOT/bench/floor.c" $(mariadb_config --cflags --libs) \
  -DFLOOR_SOCKET="\"$socket\"" -DFLOOR_DATABASE='"vendaro_test"' -DFLOOR_USER='"vendaro"' \
  -DFLOOR_PASSWORD='"vendaro-test-pw"' -DFLOOR_PAGE=51 -DFLOOR_SIZE=20
cc -O2 -o "$site/floor-fastcgi" "$ROOT/bench/floor_fastcgi.c" $(mariadb_config --cflags --libs) \
  -lfcgi -DFLOOR_SOCKET="\"$socket\"" -DFLOOR_DATABASE='"vendaro_test"' -DFLOOR_USER='"vendaro"' \
  -DFLOOR_PASSWORD='"vendaro-test-pw"' -DFLOOR_PAGE=51 -DFLOOR_SIZE=20

engine_env=(env -i REQUEST_METHOD=GET SCRIPT_NAME=/vendaro.cgi HTTP_HOST=localhost)
page_query="QUERY_STRING=SELECT=product&Response=page.htm&PAGE=51"
engine=("${engine_env[@]}" "$page_query" "$site/vendaro.cgi")
floor=(env -i "$site/floor.cgi")

# Both must answer the same page before they are timed.
if ! diff <("${engine[@]}") <("${floor[@]}") >"$work/page.diff"; then
  echo "the program and the floor answer different pages:" >&2
  cat "$work/page.diff" >&2
  exit 1
fi
"${engine[@]}" | grep -q '<td>1001</td>' && "${engine[@]}" | grep -q '<td>1020</td>'

if want 1; then
echo "== 1. whole process, $RUNS runs each"
hyperfine -N --warmup 20 --runs "$RUNS" --export-json "$work/process.json" \
  -n program "${engine[*]}" -n floor "${floor[*]}"
fi

if want 2; then
echo "== 2. through lighttpd, wrk for ${WRK_SECONDS}s each"
# The FastCGI responders, started by lighttpd: as many processes of the
# program and of the floor as wrk keeps requests open (the CGI mode runs as
# many at once), on the URL paths /fastcgi/vendaro and /fastcgi/floor, and
# one more process of the program alone on /fastcgi/memory.
lighttpd_serve "$work" "$site" mod_cgi mod_fastcgi <<CONF
cgi.assign = ( ".cgi" => "" )
fastcgi.server = (
  "/fastcgi/vendaro" => (( "socket" => "$work/vendaro.sock", "bin-path" => "$site/vendaro.cgi",
                           "check-local" => "disable", "max-procs" => 4 )),
  "/fastcgi/floor" => (( "socket" => "$work/floor.sock", "bin-path" => "$site/floor-fastcgi",
                         "check-local" => "disable", "max-procs" => 4 )),
  "/fastcgi/memory" => (( "socket" => "$work/memory.sock", "bin-path" => "$work/memory/vendaro.cgi",
                          "check-local" => "disable", "max-procs" => 1 )) )
CONF
base=$LIGHTTPD_URL
page_path="?SELECT=product&Response=page.htm&PAGE=51"
if ! diff <(curl -s "$base/fastcgi/vendaro$page_path") <(curl -s "$base/fastcgi/floor") \
  >"$work/page.diff"; then
  echo "the FastCGI program and floor answer different pages:" >&2
  cat "$work/page.diff" >&2
  exit 1
fi
throughput() {
  wrk -t2 -c4 -d"${WRK_SECONDS}s" "$1" | tee -a "$work/wrk.txt" | awk '/Requests\/sec/ {print $2}'
}
program_rps=$(throughput "$base/vendaro.cgi$page_path")
floor_rps=$(throughput "$base/floor.cgi")
fastcgi_rps=$(throughput "$base/fastcgi/vendaro$page_path")
fastcgi_floor_rps=$(throughput "$base/fastcgi/floor")
cat "$work/wrk.txt"

echo "== $MEMORY_REQUESTS requests to one FastCGI process of the program"
ab -q -n "$MEMORY_REQUESTS" -c 4 "$base/fastcgi/memory$page_path" | grep -E 'Complete requests|Failed requests'
# That process is the child of lighttpd that runs the program's copy.
server=$(lighttpd_pid "$work")
for child in $(cat /proc/"$server"/task/*/children); do
  if tr '\0' ' ' <"/proc/$child/cmdline" | grep -qF "$work/memory/vendaro.cgi"; then
    fastcgi_peak_kib=$(awk '/^VmHWM:/ {print $2}' "/proc/$child/status")
    fastcgi_rss_kib=$(awk '/^VmRSS:/ {print $2}' "/proc/$child/status")
  fi
done
fi

if want 3; then
echo "== 3. a list of 10,000 records against one of 1,000"
list_env=("${engine_env[@]}")
hyperfine -N --warmup 3 --runs 20 --export-json "$work/lists.json" \
  -n list1000 "${list_env[*]} QUERY_STRING=SELECT=product&Response=list1000.htm $site/vendaro.cgi" \
  -n list10000 "${list_env[*]} QUERY_STRING=SELECT=product&Response=list10000.htm $site/vendaro.cgi"
peak_kib=$(python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' \
  "${list_env[@]}" "QUERY_STRING=SELECT=product&Response=list10000.htm" "$site/vendaro.cgi")
fi

if want 4; then
echo "== 4. basket: addbasket and a basket page of 20 rows with totals"
for table in tracking user country basket; do
  mariadb --no-defaults --socket="$socket" -uvendaro -pvendaro-test-pw vendaro_test \
    <"$ROOT/demo/sql/$table.sql"
done
mariadb --no-defaults --socket="$socket" -uvendaro -pvendaro-test-pw vendaro_test <<'SQL'
CREATE TABLE delivery (DELIVERY INT PRIMARY KEY, PROD_NO VARCHAR(25), ger VARCHAR(40),
  PRICE_RECM DECIMAL(10,2), deliv_free DECIMAL(10,2), CASH CHAR(1), COUNTRY VARCHAR(40));
INSERT INTO delivery VALUES (1, '1', 'Parcel', 4.90, 5000, 'F', '0049,49');
CREATE TABLE payment (PAYMENT INT PRIMARY KEY, PROD_NO VARCHAR(25), ger VARCHAR(40),
  PRICE_RECM DECIMAL(10,2), CASH CHAR(1), COUNTRY VARCHAR(40));
INSERT INTO payment VALUES (11, '11', 'Invoice', 0, 'F', '0049,49');
SQL
cat >>"$site/vendaro.ini" <<'INI'
[TAX]
PRICE_RECM = 1.19
[SELECT]
mybasket = SELECT * FROM basket WHERE TRACKING='-ID-' AND USER=-USER- AND ENTRYTYPE='PRODUCT' ORDER BY RECNO
INI
printf 'ok\n' >"$site/tpl/ok.htm"
cat >"$site/tpl/basket.htm" <<'HTM'
<html>
<body>
<table>
<!---startlist---><tr><td>-PROD_NO-</td><td>-AMOUNT-</td><td>-PRICE-</td><td>-NETTO-</td><td>-TAX-</td><td>-BRUTTO-</td></tr>
<!---endlist---></table>
<p>net -TOTAL(NETTO)-, tax -TOTAL(TAX)-, gross -TOTAL(BRUTTO)-</p>
</body>
</html>
HTM
add_query="QUERY_STRING=Action=addbasket&ID=adder&prod_no=A00001&Response=ok.htm"
page_query="QUERY_STRING=ID=shopper&SELECT=mybasket&Response=basket.htm"
for n in $(seq 1 20); do
  "${engine_env[@]}" "QUERY_STRING=Action=addbasket&ID=shopper&prod_no=A$(printf %05d "$n")&Response=ok.htm" \
    "$site/vendaro.cgi" >/dev/null
done
"${engine_env[@]}" "$add_query" "$site/vendaro.cgi" >/dev/null
# The statements of one request of each kind, from the log of a run with
# SQL logging; the timed runs log nothing.
capture() {
  sed -i 's/^DEBUG = 0$/DEBUG = 1/' "$site/vendaro.ini"
  rm -f "$site/vendaro.log"
  "${engine_env[@]}" "$1" "$site/vendaro.cgi" >"$work/$2.page"
  sed -i 's/^DEBUG = 1$/DEBUG = 0/' "$site/vendaro.ini"
  sed -n 's/^.*\[SQL ->\] \(.*\) $/\1/p' "$site/vendaro.log" |
    sed -e 's/\\/\\\\/g' -e 's/^/Query\t/' >"$work/$2.sql"
  cc -O2 -o "$site/$2-floor.cgi" "$ROOT/bench/floor_replay.c" $(mariadb_config --cflags --libs) \
    -DFLOOR_SOCKET="\"$socket\"" -DFLOOR_DATABASE='"vendaro_test"' -DFLOOR_USER='"vendaro"' \
    -DFLOOR_PASSWORD='"vendaro-test-pw"' -DFLOOR_STATEMENTS="\"$work/$2.sql\"" \
    -DFLOOR_PAGE="\"$work/$2.page\""
  echo "$2: $(wc -l <"$work/$2.sql") statements"
}
capture "$add_query" add
capture "$page_query" page
grep -q '<td>A00020</td>' "$work/page.page" && grep -q 'gross [0-9]' "$work/page.page"
diff <("${engine_env[@]}" "$page_query" "$site/vendaro.cgi") <(env -i "$site/page-floor.cgi") >/dev/null
hyperfine -N --warmup 20 --runs "$RUNS" --export-json "$work/basket.json" \
  -n addbasket "${engine_env[*]} $add_query $site/vendaro.cgi" -n addbasket-floor "$site/add-floor.cgi" \
  -n basketpage "${engine_env[*]} $page_query $site/vendaro.cgi" -n basketpage-floor "$site/page-floor.cgi"

echo "== 5. sendorder of a 10-line basket"
for table in orderid orditems; do
  mariadb --no-defaults --socket="$socket" -uvendaro -pvendaro-test-pw vendaro_test \
    <"$ROOT/demo/sql/$table.sql"
done
mariadb --no-defaults --socket="$socket" -uvendaro -pvendaro-test-pw vendaro_test <<'SQL'
INSERT INTO user SET USER=1, LOGIN='buyer', EMAIL='buyer@example.org', COUNTRY=49;
INSERT INTO tracking SET TRACKING='buyer', USER=1, DATE=UNIX_TIMESTAMP();
SQL
printf '[ENVIRONMENT]\nORDERS = 1\n' >>"$site/vendaro.ini"
for n in $(seq 1 10); do
  "${engine_env[@]}" "QUERY_STRING=Action=addbasket&ID=buyer&prod_no=A$(printf %05d "$n")&Response=ok.htm" \
    "$site/vendaro.cgi" >/dev/null
done
"${engine_env[@]}" "QUERY_STRING=Action=showorder&ID=buyer&Response=ok.htm" "$site/vendaro.cgi" >/dev/null
mariadb --no-defaults --socket="$socket" -uvendaro -pvendaro-test-pw vendaro_test \
  -e "CREATE TABLE basket_saved AS SELECT * FROM basket WHERE TRACKING='buyer'"
cat >"$work/refill.sh" <<SH
mariadb --no-defaults --socket="$socket" -uvendaro -pvendaro-test-pw vendaro_test -e \\
  "DELETE FROM basket WHERE TRACKING='buyer'; INSERT INTO basket SELECT * FROM basket_saved;
   DELETE FROM orditems; DELETE FROM orderid;"
SH
order_query="QUERY_STRING=Action=sendorder&ID=buyer&Response=ok.htm"
bash "$work/refill.sh"
capture "$order_query" order
[ "$(mariadb --no-defaults --socket="$socket" -uvendaro -pvendaro-test-pw vendaro_test -N \
  -e "SELECT COUNT(*) FROM orditems WHERE ORDERID > 0")" = 12 ]
hyperfine -N --warmup 5 --runs "$RUNS" --prepare "bash $work/refill.sh" \
  --export-json "$work/order.json" \
  -n sendorder "${engine_env[*]} $order_query $site/vendaro.cgi" -n sendorder-floor "$site/order-floor.cgi"
fi

if want 6; then
echo "== 6. the demo shop's pages, CGI and FastCGI, against floors that replay their round trips"
# The demo's tables in a database of their own on the same server, its
# templates and configuration as scripts/demo.sh installs them, on a second
# lighttpd whose CGI and FastCGI programs are the same file.

# The account of the test database (it exists already, with its own
# password) is given the demo's database too.
demo_db=vendaro_demo
demo_pw=vendaro-test-pw
mariadb_account "$work/db" "$demo_db" vendaro "$demo_pw"
for file in "$ROOT"/demo/sql/*.sql; do
  mariadb_root "$work/db" --default-character-set=utf8mb4 "$demo_db" <"$file"
done
demo_sql() { mariadb_root "$work/db" -N "$demo_db" "$@"; }
article=$(demo_sql -e "SELECT PROD_NO FROM product ORDER BY RECNO LIMIT 1")
demo_sql -e "INSERT INTO user SET LOGIN='bench', EMAIL='bench@example.org', PASSWORD='bench-pw-1'"
web=$work/demo-web
floors=$BUILD/demo-floors
mkdir -p "$web/cgi-bin" "$work/db/import" "$floors"
rm -f "$floors"/*
cp -a "$ROOT/demo" "$work/demo"
cp "$BUILD/vendaro.cgi" "$web/cgi-bin/"
demo_port=$(free_port)
# A basket row that thousands of additions of one article raise takes the
# same path every time only below the amount limit, so the limit is lifted.
# None of the pages sends mail; the mail server is the discard port.
sed -e "s|@DEMO@|$work/demo|g" -e "s|@RUN@|$work/db|g" -e "s|@MAILSERVER@|127.0.0.1:9|g" \
  -e "s|@SERVERNAME@|127.0.0.1:$demo_port|g" -e "s|^password = .*|password = $demo_pw|" \
  -e "s|^MAXAMOUNT = .*|MAXAMOUNT = 2000000000|" \
  "$ROOT/demo/vendaro.ini" >"$web/cgi-bin/vendaro.ini"
if [ -n "$DEMO_DEBUG" ]; then
  sed -i "s|^DEBUG = .*|DEBUG = $DEMO_DEBUG|" "$web/cgi-bin/vendaro.ini"
fi
floor_flags=($(mariadb_config --cflags --libs) -DFLOOR_SOCKET="\"$socket\""
  -DFLOOR_DATABASE="\"$demo_db\"" -DFLOOR_USER='"vendaro"' -DFLOOR_PASSWORD="\"$demo_pw\"")
cc -O2 -o "$web/floor-fastcgi" "$ROOT/bench/floor_replay_fastcgi.c" "${floor_flags[@]}" -lfcgi \
  -DFLOOR_DIR="\"$floors\""
lighttpd_config "$web" "$work/demo/htdocs" "$demo_port" mod_alias mod_cgi mod_fastcgi <<CONF
alias.url = ( "/cgi-bin/" => "$web/cgi-bin/" )
\$HTTP["url"] =~ "^/cgi-bin/" {
  cgi.assign = ( ".cgi" => "" )
}
fastcgi.server = (
  "/fastcgi/vendaro.cgi" => (( "socket" => "$web/vendaro.sock",
                               "bin-path" => "$web/cgi-bin/vendaro.cgi",
                               "check-local" => "disable", "max-procs" => 4 )),
  "/fastcgi/floor" => (( "socket" => "$web/floor.sock", "bin-path" => "$web/floor-fastcgi",
                         "check-local" => "disable", "max-procs" => 4 )) )
CONF
lighttpd_start "$web" "$demo_port"
demo_url=http://127.0.0.1:$demo_port

# The pages: name, query string, form body (login only). The visitor of the
# pages that only read has three articles in the basket; addbasket and login
# have visitors of their own.
view="ID=benchview&Action=link"
demo_pages=(
  "start|$view&SELECT=product&Response=start.htm&order=name|"
  "category|$view&SELECT=product&SCOPE=tea&CAT=tea&order=name&Response=category.htm|"
  "product|$view&SELECT=item&PROD_NO=$article&Response=product.htm|"
  "search|ID=benchview&Action=qsearch&SELECT=found&FAILRESPONSE=error.htm&Response=search.htm&searchtext=tea|"
  "basket|$view&SELECT=basket&Response=basket.htm|"
  "addbasket|ID=benchadd&Action=addbasket&SELECT=basket&Response=basket.htm&prod_no=$article|"
  "login|ID=benchlogin&Action=login&Response=account.htm&FAILRESPONSE=login.htm|email=bench%40example.org&password=bench-pw-1"
)
for other in $(demo_sql -e "SELECT PROD_NO FROM product ORDER BY RECNO LIMIT 1, 3"); do
  curl -s -o /dev/null "$demo_url/cgi-bin/vendaro.cgi?ID=benchview&Action=addbasket&SELECT=basket&Response=basket.htm&prod_no=$other"
done

# load URL SECONDS BODY CONNECTIONS: requests per second of wrk on URL with
# CONNECTIONS connections, as POST requests with form BODY when one is
# given, and the number of requests; answers other than 2xx and 3xx are
# reported.
load() {
  local script=$work/wrk-post.lua threads=$(($4 < 2 ? $4 : 2))
  if [ -n "$3" ]; then
    printf 'wrk.method = "POST"\nwrk.body = "%s"\n' "$3" >"$script"
    printf 'wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"\n' >>"$script"
    wrk -t"$threads" -c"$4" -d"$2s" -s "$script" "$1"
  else
    wrk -t"$threads" -c"$4" -d"$2s" "$1"
  fi | tee -a "$work/demo-wrk.txt" |
    awk -v url="$1" '/ requests in / {requests = $1} /Requests\/sec/ {print $2, requests}
      /Non-2xx/ {print "warning: " url ":" $0 >"/dev/stderr"}'
}

# cpu_ms PROGRAM: the CPU time (user and system, in ms) that the FastCGI
# processes of PROGRAM (a path in their command line) have used so far; with
# "mysqld", the database server's.
cpu_ms() {
  local pids=() pid ticks=0
  if [ "$1" = mysqld ]; then
    pids=("$(cat "$work/db/mysqld.pid")")
  else
    for pid in $(cat /proc/"$(lighttpd_pid "$web")"/task/*/children); do
      if tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF "$1"; then pids+=("$pid"); fi
    done
  fi
  for pid in "${pids[@]}"; do
    ticks=$((ticks + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
  done
  echo $((ticks * 1000 / $(getconf CLK_TCK)))
}

# measure URL BODY CONNECTIONS PROGRAM: the rate of wrk on URL and the CPU
# time per request (ms) of PROGRAM's FastCGI processes and of the database
# server, as "rate program-cpu server-cpu".
measure() {
  local program_before server_before rate requests
  program_before=$(cpu_ms "$4")
  server_before=$(cpu_ms mysqld)
  read -r rate requests < <(load "$1" "$WRK_SECONDS" "$2" "$3")
  awk -v rate="$rate" -v n="$requests" -v p="$(($(cpu_ms "$4") - program_before))" \
    -v s="$(($(cpu_ms mysqld) - server_before))" 'BEGIN {printf "%s %.3f %.3f\n", rate, p / n, s / n}'
}

# fetch URL BODY HEADERS PAGE: one request; the answer's body goes to PAGE and
# its header block to HEADERS.
fetch() {
  if [ -n "$2" ]; then
    curl -s -D "$3" -o "$4" --data-raw "$2" "$1"
  else
    curl -s -D "$3" -o "$4" "$1"
  fi
}

# capture MODE NAME URL BODY: the round trips of one request to URL, from
# the server's general log (the connections of the program's account only;
# the row of a Connect names no account yet, so they are found by thread),
# and its answer as the program wrote it, for the floor of NAME in MODE.
# The log is read after a pause, since a FastCGI request may still talk to
# the server after its answer.
capture_demo() {
  local list=$floors/$1-$2
  mariadb_root "$work/db" -e "SET GLOBAL log_output = 'TABLE'; TRUNCATE mysql.general_log;
    SET GLOBAL general_log = 1"
  fetch "$3" "$4" "$list.headers" "$list.body"
  sleep 0.5
  mariadb_root "$work/db" -e "SET GLOBAL general_log = 0"
  mariadb_root "$work/db" -B -N -e "SELECT command_type, CAST(argument AS CHAR)
    FROM mysql.general_log WHERE thread_id IN
      (SELECT thread_id FROM mysql.general_log WHERE user_host LIKE 'vendaro[%')" >"$list.list"
  # The server does not log a session reset. A kept connection is reset
  # after a request whose statements may have left state behind (a
  # temporary table, a lock, a variable; not a transaction that ended, nor
  # the isolation the engine sets for its transactions): the engine's rule,
  # which the floor must follow too to answer the next request alike.
  if [ "$1" = fastcgi ] && awk -F'\t' '$1 == "Query" {
      split($2, words, /[ (]/); word = toupper(words[1]); upper = toupper($2)
      if (word ~ /^(SELECT|INSERT|UPDATE|DELETE|REPLACE|DO)$/) {
        # An "@" inside a quoted value (an address) is no variable.
        unquoted = upper; gsub(/\047(\\.|[^\047\\])*\047/, "", unquoted)
        if (index(unquoted, "@") || index(upper, "LOCK")) found = 1
      } else if (word !~ /^(SHOW|DESCRIBE|START|BEGIN|COMMIT|ROLLBACK)$/ &&
                 upper !~ /^SET (SESSION )?TRANSACTION ISOLATION LEVEL /) found = 1
    } END { exit !found }' "$list.list"; then
    printf 'Reset connection\t\n' >>"$list.list"
  fi
  {
    local status
    status=$(awk 'NR == 1 {print $2}' "$list.headers")
    if [ "$status" != 200 ]; then printf 'Status: %s\r\n' "$status"; fi
    grep -viE '^(HTTP/|Date:|Server:|Content-Length:|Transfer-Encoding:|Connection:|Keep-Alive:|.$)' \
      "$list.headers"
    printf '\r\n'
    cat "$list.body"
  } >"$list.page"
  if [ "$1" = cgi ]; then
    cc -O2 -o "$web/cgi-bin/$2-floor.cgi" "$ROOT/bench/floor_replay.c" "${floor_flags[@]}" \
      -DFLOOR_STATEMENTS="\"$list.list\"" -DFLOOR_PAGE="\"$list.page\""
  fi
  grep -cv '^Quit' "$list.list"
}

: >"$work/demo.tsv"
for entry in "${demo_pages[@]}"; do
  IFS='|' read -r name query body <<<"$entry"
  for mode in cgi fastcgi; do
    if [ "$mode" = cgi ]; then
      program_url="$demo_url/cgi-bin/vendaro.cgi?$query"
      floor_url="$demo_url/cgi-bin/$name-floor.cgi"
    else
      program_url="$demo_url/fastcgi/vendaro.cgi?$query"
      floor_url="$demo_url/fastcgi/floor?$mode-$name"
    fi
    # The page has been served (tables known, the search's index built)
    # before the one request that is captured; one request after the other,
    # so that none is still running when the capture begins.
    for _ in 1 2 3; do
      fetch "$program_url" "$body" "$work/p.headers" "$work/program.page"
    done
    trips=$(capture_demo "$mode" "$name" "$program_url" "$body")
    echo "$name ($mode): $trips round trips ($(cut -f1 "$floors/$mode-$name.list" |
      sort | uniq -c | awk '{printf "%s%s %s", sep, $1, substr($0, index($0, $2)); sep=", "}'))"
    # Pages that only read must come out the same from both, but for the
    # page views the start page counts.
    case $name in
      addbasket | login) ;;
      *)
        fetch "$program_url" "$body" "$work/p.headers" "$work/program.page"
        fetch "$floor_url" "$body" "$work/f.headers" "$work/floor.page"
        if ! diff -I 'id="hits"' "$work/program.page" "$work/floor.page" >"$work/page.diff"; then
          echo "$name ($mode): the program and its floor answer different pages:" >&2
          head -n 20 "$work/page.diff" >&2
          exit 1
        fi
        ;;
    esac
    # Logins of one visitor at the same moment race each other (one renames
    # the visit another has just created, leaving a row that later logins
    # walk past), so the login is loaded by one connection.
    connections=4
    if [ "$name" = login ]; then connections=1; fi
    read -r program_rps program_cpu program_server < <(measure "$program_url" "$body" \
      "$connections" "$web/cgi-bin/vendaro.cgi")
    read -r floor_rps floor_cpu floor_server < <(measure "$floor_url" "$body" "$connections" \
      "$web/floor-fastcgi")
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$mode" "$trips" "$program_rps" \
      "$floor_rps" "$connections" "$program_cpu" "$floor_cpu" "$program_server" "$floor_server" \
      >>"$work/demo.tsv"
  done
done
fi

if want 7; then
echo "== 7. the cluster row: one web node and one server against two web nodes and the cluster"
# cluster_load LABEL NODES WEB_NODES: the mixed load's rate and retried share.
cluster_load() {
  local out=$work/cluster-$1.txt
  CLUSTER_NODES=$2 CLUSTER_WEB_NODES=$3 CLUSTER_FAILOVER=0 \
    CLUSTER_VISITORS="${BENCH_CLUSTER_VISITORS:-60}" CLUSTER_STEPS="${BENCH_CLUSTER_STEPS:-30}" \
    CLUSTER_THREADS="${BENCH_CLUSTER_THREADS:-8}" CLUSTER_TIME_LIMIT=600 \
    VENDARO_CGI="$BUILD/vendaro.cgi" bash "$ROOT/tests/cluster/galera.sh" >"$out" 2>&1 || {
    cat "$out" >&2
    exit 1
  }
  awk -v label="$1" '/ requests in / {rate = $6; sub(/^\(/, "", rate); sub(/\/s\),?$/, "", rate)}
    /transactions committed/ {committed = $2; again = $5}
    END {printf "%-28s %8.1f req/s, %d transactions, %d run again (%.2f %%)\n", label, rate,
      committed + again, again, 100 * again / (committed + again)}' "$out" |
    tee -a "$work/cluster.txt"
}
: >"$work/cluster.txt"
cluster_load "1 web node, 1 server" 1 1
cluster_load "2 web nodes, 3-node cluster" 3 2
fi

python3 - "$SECTIONS" "$work/process.json" "$work/lists.json" "${program_rps:-}" "${floor_rps:-}" \
  "${peak_kib:-}" "${fastcgi_rps:-}" "${fastcgi_floor_rps:-}" "${fastcgi_peak_kib:-}" \
  "${fastcgi_rss_kib:-}" "$work/basket.json" "$work/order.json" "$MEMORY_REQUESTS" "$work/demo.tsv" \
  "${floors:-}" "$(sed -n 's/^DEBUG = //p' "${web:-$work}/cgi-bin/vendaro.ini" 2>/dev/null)" <<'PY'
import json, sys
def means(path):
    return {r["command"]: r for r in json.load(open(path))["results"]}
sections = sys.argv[1].split()
(process_json, lists_json, program_rps, floor_rps, peak_kib, fastcgi_rps, fastcgi_floor_rps,
 fastcgi_peak_kib, fastcgi_rss_kib, basket_json, order_json, memory_requests, demo_tsv, floors,
 demo_debug) = sys.argv[2:]
print("\n== results")
if "1" in sections:
    process = means(process_json)
    p, f = process["program"], process["floor"]
    print(f"whole process: program {p['mean']*1000:.2f} ms (median {p['median']*1000:.2f}), "
          f"floor {f['mean']*1000:.2f} ms (median {f['median']*1000:.2f})")
    print(f"  ratio program/floor: {p['mean']/f['mean']:.2f}x mean, "
          f"{p['median']/f['median']:.2f}x median  (target <= 1.3x)")
if "2" in sections:
    program_rps, floor_rps = float(program_rps), float(floor_rps)
    print(f"lighttpd + wrk: program {program_rps:.0f} req/s, floor {floor_rps:.0f} req/s")
    print(f"  ratio floor/program: {floor_rps/program_rps:.2f}x  (target <= 1.3x)")
    fastcgi_rps, fastcgi_floor_rps = float(fastcgi_rps), float(fastcgi_floor_rps)
    print(f"lighttpd + wrk, FastCGI: program {fastcgi_rps:.0f} req/s, "
          f"floor {fastcgi_floor_rps:.0f} req/s")
    print(f"  ratio FastCGI/CGI program: {fastcgi_rps/program_rps:.2f}x  (target >= 5x)")
    print(f"  ratio program/floor: {fastcgi_rps/fastcgi_floor_rps:.2f}x  (target >= 0.7x)")
    print(f"  one FastCGI process after {int(memory_requests):,} requests: "
          f"peak {int(fastcgi_peak_kib)/1024:.1f} MiB, now {int(fastcgi_rss_kib)/1024:.1f} MiB"
          "  (target < 32 MiB)")
if "3" in sections:
    lists = means(lists_json)
    small, large = lists["list1000"], lists["list10000"]
    print(f"lists: 1,000 records {small['mean']*1000:.1f} ms, 10,000 records {large['mean']*1000:.1f} ms")
    print(f"  ratio: {large['mean']/small['mean']:.2f}x  (target <= 12x)")
    print(f"  peak memory of the 10,000-record list: {int(peak_kib)/1024:.1f} MiB  (target < 32 MiB)")
if "4" in sections:
    basket = means(basket_json)
    basket.update(means(order_json))
    for name in ("addbasket", "basketpage", "sendorder"):
        p, f = basket[name], basket[name + "-floor"]
        print(f"{name}: program {p['mean']*1000:.2f} ms (median {p['median']*1000:.2f}), "
              f"floor {f['mean']*1000:.2f} ms (median {f['median']*1000:.2f})")
        print(f"  ratio program/floor: {p['mean']/f['mean']:.2f}x mean, "
              f"{p['median']/f['median']:.2f}x median  (target <= 1.3x)")
if "6" in sections:
    rows = [line.rstrip("\n").split("\t") for line in open(demo_tsv)]
    demo = {(row[0], row[1]): (int(row[2]), float(row[3]), float(row[4])) for row in rows}
    cpu = {(row[0], row[1]): [float(value) for value in row[6:10]] for row in rows}
    print("demo pages through lighttpd (req/s; round trips per request from the general log,"
          " Quit not counted)")
    print(f"  {'page':<10} {'trips CGI/FCGI':>14} {'CGI':>7} {'floor':>7} {'ratio':>6}"
          f" {'FastCGI':>8} {'floor':>7} {'ratio':>6} {'FCGI/CGI':>9}")
    for name in dict.fromkeys(name for name, _ in demo):
        ct, cp, cf = demo[(name, "cgi")]
        ft, fp, ff = demo[(name, "fastcgi")]
        print(f"  {name:<10} {f'{ct} / {ft}':>14} {cp:7.0f} {cf:7.0f} {cp/cf:5.2f}x"
              f" {fp:8.0f} {ff:7.0f} {fp/ff:5.2f}x {fp/cp:8.2f}x")
    print("  connections: " + ", ".join(f"{row[0]} {row[5]}" for row in rows if row[1] == "cgi"))
    print("FastCGI CPU time per request (ms): of the responder processes and of the database server,"
          "\n  with the program and with its floor; the whole 2-core machine per request at the"
          " floor's rate")
    print(f"  {'page':<10} {'program':>8} {'floor':>7} {'server':>7} {'floor':>7} {'machine':>8}")
    for name in dict.fromkeys(name for name, _ in demo):
        program, floor, server, floor_server = cpu[(name, "fastcgi")]
        machine = 2000 / demo[(name, "fastcgi")][2]
        print(f"  {name:<10} {program:8.3f} {floor:7.3f} {server:7.3f} {floor_server:7.3f}"
              f" {machine:8.3f}")
    print("  targets: FastCGI trips <= 6 (start, category, product, search, basket), <= 12 addbasket,"
          " <= 15 login;\n  FastCGI >= 0.9x its floor, CGI rate >= 1/1.1 of its floor,"
          " start page FastCGI >= 4x CGI")
    print(f"  the captured lists and pages: {floors}; the demo's DEBUG level: {demo_debug}")
PY
if want 7; then
  echo "cluster row (the cluster test's mixed load):"
  cat "$work/cluster.txt"
fi

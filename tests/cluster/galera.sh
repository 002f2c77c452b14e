#!/usr/bin/env bash
# The shop on a database cluster: three MariaDB Galera nodes on loopback (the
# first bootstraps the cluster), the demo's tables loaded once, two web nodes
# (lighttpd with the program as FastCGI responders), each given the three
# servers in another order. The load generator plays visitors whose requests
# go to either web node and checks afterwards that what they were answered
# as done is in the tables; then the nodes' tables are compared. A second run
# kills one database node in the middle and restarts it: errors are allowed
# while it is away, nothing answered as done may be lost, and the node must
# rejoin with the same data.
#
# CLUSTER_VISITORS and CLUSTER_STEPS set the load (defaults: the short
# setting, 24 visitors of 24 steps each); CLUSTER_THREADS the visitors at the
# same time (default 6), CLUSTER_TIME_LIMIT the seconds a run may take
# (default 120). The long setting: CLUSTER_VISITORS=120 CLUSTER_STEPS=40
# CLUSTER_THREADS=12 CLUSTER_TIME_LIMIT=600. For the request benchmark,
# CLUSTER_NODES=1 makes one plain server (replication off) instead of the
# cluster, CLUSTER_WEB_NODES the web nodes (default 2), and
# CLUSTER_FAILOVER=0 leaves out the second run.
#
# A machine without galera-4 fails the test: it is installed with the
# project's dependencies, so its absence is a fault, not a reason to skip.
set -euo pipefail
: "${VENDARO_CGI:?VENDARO_CGI names the program}"
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
source "$ROOT/scripts/lib/lighttpd.sh"
source "$ROOT/scripts/lib/smtpsink.sh"
source "$HERE/../lib/checks.sh"

GALERA=/usr/lib/galera/libgalera_smm.so
if [ ! -f "$GALERA" ] || ! id mysql >/dev/null 2>&1; then
  note "galera-4 is not installed (scripts/install-deps.sh installs it)"
  exit 1
fi
VISITORS=${CLUSTER_VISITORS:-24}
STEPS=${CLUSTER_STEPS:-24}
THREADS=${CLUSTER_THREADS:-6}
TIME_LIMIT=${CLUSTER_TIME_LIMIT:-120}
NODES=${CLUSTER_NODES:-3}
WEB_NODES=${CLUSTER_WEB_NODES:-2}
FAILOVER=${CLUSTER_FAILOVER:-1}
DB=vendaro_cluster
DB_USER=vendaro
DB_PASSWORD=vendaro-cluster-pw

# The base folder must be searchable by the servers' account.
work=$(mktemp -d /tmp/vendaro-galera-XXXXXX)
chmod 755 "$work"

node_dir() { echo "$work/db$1"; }
node_pid() { live_pid "$(node_dir "$1")/mysqld.pid" "$(node_dir "$1")/my.cnf"; }
node_sql() { mariadb --no-defaults --socket="$(node_dir "$1")/mysqld.sock" -uroot "${@:2}"; }
node_stop() {
  local pid
  if pid=$(node_pid "$1"); then stop_pid "$pid" 60; fi
}

cleanup() {
  set +e
  lighttpd_stop "$work/web1"
  lighttpd_stop "$work/web2"
  smtp_sink_stop "$work"
  for n in 3 2 1; do node_stop $n; done
  rm -rf "$work"
}
trap cleanup EXIT

# The nodes' ports lie below the range the system hands out to outgoing
# connections: a node listens on its transfer ports again when it rejoins,
# and by then thousands of requests have used ports of that range.
chosen=" "
# pick_port: sets PICKED to a port of that kind that is free and not chosen
# before.
pick_port() {
  while :; do
    PICKED=$((20000 + RANDOM % 12000))
    if [[ "$chosen" != *" $PICKED "* ]] && ! port_in_use "$PICKED"; then break; fi
  done
  chosen+="$PICKED "
}
declare -a PORT GCOMM IST SST
members=""
for n in $(seq "$NODES"); do
  pick_port
  PORT[n]=$PICKED
  pick_port
  GCOMM[n]=$PICKED
  pick_port
  IST[n]=$PICKED
  pick_port
  SST[n]=$PICKED
  members+="${members:+,}127.0.0.1:${GCOMM[n]}"
done

# Failure detection is tightened so that the survivors of a kill wait about
# 2.5 s, not 5 to 6 s; tighter settings lose the quorum.
write_node_config() {
  local n=$1 dir
  dir=$(node_dir "$n")
  mkdir -p "$dir/data" "$dir/tmp"
  cat >"$dir/my.cnf" <<CNF
[mariadbd]
user = mysql
datadir = $dir/data
tmpdir = $dir/tmp
socket = $dir/mysqld.sock
pid-file = $dir/mysqld.pid
log-error = $dir/mysqld.err
port = ${PORT[n]}
bind-address = 127.0.0.1
skip-name-resolve
innodb_buffer_pool_size = 32M
innodb_log_file_size = 16M
binlog_format = ROW
default_storage_engine = InnoDB
innodb_autoinc_lock_mode = 2
$([ "$NODES" -gt 1 ] && cat <<WSREP
wsrep_on = ON
wsrep_provider = $GALERA
wsrep_cluster_name = vendaro
wsrep_cluster_address = gcomm://$members
wsrep_node_address = 127.0.0.1:${GCOMM[n]}
wsrep_provider_options = "gmcast.listen_addr=tcp://127.0.0.1:${GCOMM[n]};ist.recv_addr=127.0.0.1:${IST[n]};gcache.size=32M;evs.suspect_timeout=PT2S;evs.inactive_timeout=PT4S;evs.install_timeout=PT4S;evs.keepalive_period=PT0.5S;evs.join_retrans_period=PT0.5S"
wsrep_sst_method = rsync
wsrep_sst_receive_address = 127.0.0.1:${SST[n]}
wsrep_mode = REQUIRED_PRIMARY_KEY,STRICT_REPLICATION
wsrep_sync_wait = 1
WSREP
)
CNF
}

# node_start N [OPTION...]: starts node N and waits until it is Synced.
node_start() {
  local n=$1 dir pid
  shift
  dir=$(node_dir "$n")
  chown -R mysql: "$dir"
  setsid mariadbd --defaults-file="$dir/my.cnf" "$@" </dev/null >/dev/null 2>&1 &
  pid=$!
  # A node is stopped or killed by its PID file; the shell need not report it.
  disown "$pid"
  # A plain server (no replication) is ready once it answers.
  local state="SHOW STATUS LIKE 'wsrep_local_state_comment'" ready=Synced
  [ "$NODES" -gt 1 ] || { state="SELECT 'x', 'up'"; ready=up; }
  if ! wait_for 120 "$pid" bash -c "[ \"\$(mariadb --no-defaults --socket='$dir/mysqld.sock' \
      -uroot -N -e \"$state\" | cut -f2)\" = $ready ]"; then
    note "database node $n did not join"
    tail -n 30 "$dir/mysqld.err" >&2
    return 1
  fi
}

# After a kill the node starts from the position it recovers, so that it
# catches up by the incremental transfer instead of a full copy.
node_restart() {
  local n=$1 dir position
  dir=$(node_dir "$n")
  chown -R mysql: "$dir"
  mariadbd --defaults-file="$dir/my.cnf" --wsrep-recover --log-error="$dir/recover.err" \
    >/dev/null 2>&1
  position=$(sed -n 's/.*WSREP: Recovered position: //p' "$dir/recover.err" | tail -n 1)
  node_start "$n" --wsrep-start-position="$position"
}

started=$SECONDS
for n in $(seq "$NODES"); do
  write_node_config $n
  mariadb-install-db --no-defaults --user=mysql --datadir="$(node_dir $n)/data" \
    --auth-root-authentication-method=normal --skip-test-db --skip-name-resolve \
    >"$(node_dir $n)/install.log" 2>&1
done
node_start 1 $([ "$NODES" -gt 1 ] && echo --wsrep-new-cluster)
node_sql 1 <<SQL
CREATE DATABASE $DB CHARACTER SET utf8mb4;
CREATE USER '$DB_USER'@'127.0.0.1' IDENTIFIED BY '$DB_PASSWORD';
GRANT ALL PRIVILEGES ON $DB.* TO '$DB_USER'@'127.0.0.1';
SQL
for file in "$ROOT"/demo/sql/*.sql; do
  node_sql 1 --default-character-set=utf8mb4 "$DB" <"$file"
done
for n in $(seq 2 "$NODES"); do node_start "$n"; done
echo "$NODES database nodes ready after $((SECONDS - started)) s"

# The web nodes: the program with its configuration in a folder of each
# below the shared document root (lighttpd serves a responder only for a
# file it finds there), templates shared. Visitors take templates from the folder of their
# language (default "ger", "eng" once logged in).
docs=$work/docs
mkdir -p "$docs"
ln -s . "$docs/ger"
ln -s . "$docs/eng"
cp "$HERE"/templates/*.htm "$docs/"
# hosts_of W: the servers of web node W, the list turned by one for each.
hosts_of() {
  local n list=""
  for n in $(seq "$NODES"); do
    list+="${list:+,}127.0.0.1:${PORT[(n + $1 - 2) % NODES + 1]}"
  done
  echo "$list"
}
# Registrations are answered as done only when their mail went out.
mail_port=$(smtp_sink_start "$work")
urls=()
for w in $(seq "$WEB_NODES"); do
  run=$work/web$w
  bin=$docs/web$w
  mkdir -p "$run" "$bin"
  ln -s "$VENDARO_CGI" "$bin/vendaro.cgi"
  cat >"$bin/vendaro.ini" <<INI
[DIRECTORIES]
DOCUMENTROOT = $docs
[ENVIRONMENT]
DEBUG = 1
ORDERS = 1
LOGFILESIZE = 100000000
[MYSQL]
host = $(hosts_of "$w")
database = $DB
user = $DB_USER
password = $DB_PASSWORD
timeout = 10
[EMAIL]
MAILSERVER = 127.0.0.1:$mail_port
FROMADDRESS = shop@cluster.test
[SELECT]
mybasket = SELECT * FROM basket WHERE TRACKING='-ID-' AND USER=-USER- AND ENTRYTYPE='PRODUCT' ORDER BY RECNO
list = SELECT * FROM product ORDER BY RECNO
INI
  lighttpd_programs fastcgi "$run" "/web$w/vendaro.cgi=$bin/vendaro.cgi"
  lighttpd_serve "$run" "$docs" "$LIGHTTPD_MODULE" <<CONF
$LIGHTTPD_PROGRAMS
CONF
  urls+=("$LIGHTTPD_URL/web$w/vendaro.cgi")
done

# tables_of N: every table of the shop's database on node N with its row
# count and checksum.
tables_of() {
  local table
  for table in $(node_sql "$1" -N "$DB" -e "SHOW TABLES"); do
    printf '%s %s %s\n' "$table" "$(node_sql "$1" -N "$DB" -e "SELECT COUNT(*) FROM \`$table\`")" \
      "$(node_sql "$1" -N "$DB" -e "CHECKSUM TABLE \`$table\`" | cut -f2)"
  done
}

# Waits until every node applied all it received, then compares the tables.
compare_nodes() {
  local label=$1 n
  for n in $(seq "$NODES"); do
    node_sql "$n" -e "SET SESSION wsrep_sync_wait = 15; SELECT 1" >/dev/null
  done
  tables_of 1 >"$work/tables1"
  for n in $(seq 2 "$NODES"); do
    check "$label: node $n holds the tables of node 1" "$(cat "$work/tables1")" "$(tables_of $n)"
  done
  echo "$label: $(wc -l <"$work/tables1") tables compared"
}

# run_load LABEL [loadgen options...]: one run of the load generator, whose
# findings become checks.
run_load() {
  local label=$1
  shift
  python3 "$HERE/loadgen.py" --visitors "$VISITORS" --steps "$STEPS" --threads "$THREADS" \
    --time-limit "$TIME_LIMIT" \
    --db-socket "$(node_dir 1)/mysqld.sock" --db "$DB" "$@" "${urls[@]}" \
    >"$work/$label.out" 2>&1 &
  LOAD_PID=$!
  COMMITS_BEFORE=$(commits)
}
finish_load() {
  local label=$1 status=0
  wait "$LOAD_PID" || status=$?
  cat "$work/$label.out"
  check "$label: the visitors' answers are in the tables" 0 "$status"
  echo "$label: $(($(commits) - COMMITS_BEFORE)) transactions committed, $(retries) run again," \
    "$(retries "given up") given up"
  for w in $(seq "$WEB_NODES"); do : >"$docs/web$w/vendaro.log"; done
}
# commits: the COMMIT statements the database nodes that run took so far.
commits() {
  local n sum=0
  for n in $(seq "$NODES"); do
    if node_pid "$n" >/dev/null; then
      sum=$((sum + $(node_sql "$n" -N -e "SHOW GLOBAL STATUS LIKE 'Com_commit'" | cut -f2)))
    fi
  done
  echo "$sum"
}
# retries [TEXT]: the transactions the web nodes logged as failed and run
# again (or with TEXT, as given up).
retries() {
  cat "$docs"/web*/vendaro.log | grep -c "Transaction ${1:-failed with error [0-9]*, attempt [12] of}" || true
}

run_load steady --prefix s
finish_load steady
compare_nodes steady

if [ "$FAILOVER" = 0 ] || [ "$NODES" -lt 3 ]; then
  echo "cluster test took $((SECONDS - started)) s"
  [ "$failures" -eq 0 ]
  exit
fi

# The second run: node 2 (the first server of web node 2) is killed when a
# third of the steps are done and restarted when two thirds are.
progress() { cat "$work/progress" 2>/dev/null || echo 0; }
total=$((VISITORS * STEPS))
run_load failover --prefix f --progress "$work/progress" --errors-allowed
until [ "$(progress)" -ge $((total / 3)) ] || ! kill -0 "$LOAD_PID" 2>/dev/null; do sleep 0.2; done
kill -KILL "$(node_pid 2)"
killed=$SECONDS
echo "failover: database node 2 killed at $(progress) of $total steps"
until [ "$(progress)" -ge $((2 * total / 3)) ] || ! kill -0 "$LOAD_PID" 2>/dev/null; do sleep 0.2; done
node_restart 2
echo "failover: database node 2 back and synced $((SECONDS - killed)) s after the kill"
finish_load failover
compare_nodes failover

echo "cluster test took $((SECONDS - started)) s"
[ "$failures" -eq 0 ]

#!/usr/bin/env bash
# Product search at catalogue scale, side by side with the database's own
# full-text index, on a private MariaDB (scripts/testdb.sh) in a throw-away
# directory that is stopped by its PID at the end:
#   1. "vendaro.cgi /tokenize" of 100,000 products (caption and a short
#      description) against ALTER TABLE ... ADD FULLTEXT over the same columns,
#      and against the fastest load of the same token rows into the same
#      table layout (LOAD DATA LOCAL from a file, the key added afterwards);
#   2. a two-word quick search request against the same search as a request
#      through MATCH ... AGAINST in boolean mode (both list the same page).
# Timed with hyperfine; prints the means and the ratios.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build-bench-request"
RUNS="${BENCH_RUNS:-200}"
BUILD_RUNS="${BENCH_BUILD_RUNS:-5}"
source "$ROOT/scripts/lib/bench.sh"

work=$(mktemp -d /tmp/vendaro-bench-search-XXXXXX)
cleanup() {
  bash "$ROOT/scripts/testdb.sh" stop "$work/db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

bench_build "$ROOT" "$BUILD"

echo "== database with 100,000 products"
bash "$ROOT/scripts/testdb.sh" start "$work/db" >/dev/null
socket=$work/db/mysqld.sock
sql=(mariadb --no-defaults --socket="$socket" -uvendaro -pvendaro-test-pw vendaro_test)
# Captions are a colour, a thing and a number; descriptions six words of a
# small vocabulary. A colour and a thing together fit about 66 articles.
"${sql[@]}" <<'SQL'
CREATE TABLE product (RECNO INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  PROD_NO VARCHAR(25) NOT NULL, CAPTION VARCHAR(80) NOT NULL, DESCRIPTION TEXT NOT NULL,
  PRICE_RECM DECIMAL(10,2) NOT NULL, UNIQUE KEY PROD_NO (PROD_NO));
INSERT INTO product (PROD_NO, CAPTION, DESCRIPTION, PRICE_RECM)
  SELECT CONCAT('A', LPAD(seq, 6, '0')),
         CONCAT(ELT(1 + seq % 37, 'red', 'blue', 'green', 'black', 'white', 'amber', 'azure',
                    'beige', 'coral', 'cream', 'crimson', 'cyan', 'ebony', 'golden', 'grey',
                    'indigo', 'ivory', 'jade', 'khaki', 'lemon', 'lilac', 'lime', 'magenta',
                    'maroon', 'mint', 'navy', 'olive', 'orange', 'peach', 'pink', 'plum',
                    'purple', 'ruby', 'rust', 'sand', 'silver', 'teal'),
                ' ',
                ELT(1 + (seq DIV 37) % 41, 'shirt', 'lamp', 'chair', 'table', 'mug', 'teapot',
                    'kettle', 'basket', 'blanket', 'pillow', 'candle', 'vase', 'bowl', 'plate',
                    'spoon', 'knife', 'glass', 'bottle', 'jacket', 'scarf', 'glove', 'sock',
                    'boot', 'hat', 'belt', 'wallet', 'bag', 'clock', 'mirror', 'frame', 'rug',
                    'towel', 'apron', 'tray', 'jar', 'tin', 'box', 'shelf', 'stool', 'bench',
                    'desk'),
                ' ', seq),
         CONCAT_WS(' ',
                   ELT(1 + seq % 13, 'handmade', 'sturdy', 'elegant', 'durable', 'classic',
                       'modern', 'rustic', 'simple', 'robust', 'gentle', 'bright', 'quiet',
                       'solid'),
                   ELT(1 + (seq * 7) % 11, 'cotton', 'linen', 'wool', 'oak', 'pine', 'steel',
                       'copper', 'clay', 'porcelain', 'leather', 'bamboo'),
                   ELT(1 + (seq * 3) % 17, 'made', 'crafted', 'woven', 'turned', 'forged',
                       'glazed', 'stitched', 'carved', 'printed', 'dyed', 'polished', 'painted',
                       'folded', 'pressed', 'brushed', 'sanded', 'blown'),
                   'by',
                   ELT(1 + (seq * 11) % 19, 'artisans', 'makers', 'weavers', 'potters',
                       'smiths', 'joiners', 'tailors', 'carvers', 'glaziers', 'tanners',
                       'turners', 'dyers', 'printers', 'painters', 'masters', 'families',
                       'friends', 'neighbours', 'workshops'),
                   ELT(1 + (seq * 5) % 7, 'nearby', 'abroad', 'locally', 'upcountry', 'inland',
                       'seaside', 'northward')),
         seq % 100 + 0.5
  FROM seq_1_to_100000;
SQL

site=$work/site
bench_site "$site" "$socket" "$BUILD/vendaro.cgi" <<INI
[QSEARCH]
TABLE = qsearch
token_base_product = SELECT PROD_NO, CAPTION, DESCRIPTION FROM product
[SELECT]
found = SELECT product.* FROM found, product WHERE found.prod_no = product.prod_no ORDER BY product.PROD_NO
fulltext = SELECT product.* FROM product WHERE MATCH (CAPTION, DESCRIPTION) AGAINST ('-QUERY-' IN BOOLEAN MODE) ORDER BY product.PROD_NO
INI
printf '%s\n' '<html><body><table>
<!---startlist---><tr><td>-PROD_NO-</td><td>-CAPTION-</td><td>-DESCRIPTION-</td></tr>
<!---endlist---></table><p>-RECCOUNT- found, page -PAGE- of -MAXPAGE-</p></body></html>' \
  >"$site/tpl/page.htm"

cd "$site"
echo "== index build: /tokenize against ADD FULLTEXT"
hyperfine --runs "$BUILD_RUNS" --warmup 1 --export-json "$work/build.json" \
  --prepare "${sql[*]} -e 'ALTER TABLE product DROP INDEX IF EXISTS ft'" \
  -n tokenize "./vendaro.cgi /tokenize" \
  -n fulltext "${sql[*]} -e 'ALTER TABLE product ADD FULLTEXT ft (CAPTION, DESCRIPTION)'"
"${sql[@]}" -N -e 'SELECT COUNT(*), COUNT(DISTINCT PROD_NO) FROM qsearch' |
  awk '{print "token index: " $1 " rows for " $2 " articles"}'

echo "== index build: /tokenize against loading its rows from a file"
# Batch output escapes tab, newline and backslash as LOAD DATA reads them.
"${sql[@]}" -N -B -e 'SELECT PROD_NO, CAPTION FROM qsearch ORDER BY RECNO' >"$work/tokens.tsv"
cat >"$work/load.sql" <<SQL
DROP TABLE IF EXISTS qfloor;
CREATE TABLE qfloor (CAPTION char(20) NOT NULL default '', PROD_NO char(25) NOT NULL default '',
  RECNO int(10) unsigned NOT NULL auto_increment, PRIMARY KEY (RECNO));
LOAD DATA LOCAL INFILE '$work/tokens.tsv' INTO TABLE qfloor (PROD_NO, CAPTION);
ALTER TABLE qfloor ADD KEY CAPTION (CAPTION, PROD_NO);
SQL
hyperfine --runs "$BUILD_RUNS" --warmup 1 --export-json "$work/load.json" \
  -n tokenize "./vendaro.cgi /tokenize" \
  -n load "${sql[*]} --local-infile=1 <'$work/load.sql'"
"${sql[@]}" -e 'DROP TABLE qfloor'

engine_env="env -i REQUEST_METHOD=GET SCRIPT_NAME=/vendaro.cgi HTTP_HOST=localhost"
quick="$engine_env QUERY_STRING='Action=qsearch&searchtext=red+lamp&SELECT=found&Response=page.htm' ./vendaro.cgi"
fulltext="$engine_env QUERY_STRING='Action=link&SELECT=fulltext&QUERY=%2Bred+%2Blamp&Response=page.htm' ./vendaro.cgi"

# Both must answer the same page before they are timed.
if ! diff <(bash -c "$quick") <(bash -c "$fulltext") >"$work/page.diff"; then
  echo "the quick search and the full-text search answer different pages:" >&2
  cat "$work/page.diff" >&2
  exit 1
fi
found=$(bash -c "$quick" | grep -c '<tr><td>A' || true)
if [ "$found" -eq 0 ]; then
  echo "the quick search lists no article" >&2
  exit 1
fi
bash -c "$quick" | grep -o '[0-9]* found, page [0-9]* of [0-9]*' || true

echo "== two-word search request: quick search against MATCH ... AGAINST"
hyperfine --runs "$RUNS" --warmup 10 -N --export-json "$work/search.json" \
  -n quick "$quick" -n fulltext "$fulltext"

python3 - "$work/build.json" "$work/search.json" "$work/load.json" <<'PY'
import json, sys

def means(path):
    return {r["command"]: r["mean"] for r in json.load(open(path))["results"]}

build, search, load = means(sys.argv[1]), means(sys.argv[2]), means(sys.argv[3])
print("\n== figures (mean)")
print(f"index build   /tokenize {build['tokenize']:8.3f} s   ADD FULLTEXT {build['fulltext']:8.3f} s"
      f"   ratio {build['tokenize'] / build['fulltext']:5.2f}x")
print(f"index build   /tokenize {load['tokenize']:8.3f} s   load of its rows {load['load']:6.3f} s"
      f"   ratio {load['tokenize'] / load['load']:5.2f}x (target <= 1.2)")
print(f"search request quick    {search['quick'] * 1000:8.2f} ms  MATCH AGAINST {search['fulltext'] * 1000:7.2f} ms"
      f"   ratio {search['quick'] / search['fulltext']:5.2f}x (target <= 1.5)")
PY

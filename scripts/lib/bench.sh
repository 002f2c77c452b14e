# shellcheck shell=bash
# Shared steps of the whole-request benchmarks. Source this file.

# bench_build ROOT BUILD: builds the program as it is measured (Release, the
# MariaDB client and libstdc++ linked statically) in folder BUILD.
bench_build() {
  echo "== building (Release, static MariaDB client and libstdc++)"
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DVENDARO_TESTS=OFF \
    -DVENDARO_STATIC_CLIENT=ON >/dev/null
  cmake --build "$2" -j2 --target vendaro >/dev/null
}

# bench_site SITE SOCKET PROGRAM: a site folder with a copy of PROGRAM, the
# template folder tpl (the default language folder ger links to it) and a
# vendaro.ini for the test database on SOCKET, 20 records a page, no log;
# further INI lines come from standard input.
bench_site() {
  local site=$1 socket=$2
  mkdir -p "$site/tpl"
  ln -sfn . "$site/tpl/ger"
  cp "$3" "$site/vendaro.cgi"
  {
    cat <<INI
[DIRECTORIES]
DOCUMENTROOT = $site
htm = /tpl
[ENVIRONMENT]
DEBUG = 0
[MYSQL]
socket = $socket
database = vendaro_test
user = vendaro
password = vendaro-test-pw
limit = 20
INI
    cat
  } >"$site/vendaro.ini"
}

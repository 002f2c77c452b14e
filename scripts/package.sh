#!/usr/bin/env bash
# Makes the Debian package: builds the release build (scripts/build.sh) in
# DIR (default build) and runs CPack's DEB generator there, which writes
# DIR/vendaro_<version>_amd64.deb. Prints the package's path as its last line.
#   package.sh [DIR]
# What goes where, and the maintainer scripts: packaging/CMakeLists.txt.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
DIR="${1:-$ROOT/build}"

bash "$ROOT/scripts/install-deps.sh"
bash "$ROOT/scripts/build.sh" "$DIR"
DIR="$(cd "$DIR" && pwd)"
rm -f "$DIR"/vendaro_*.deb
(cd "$DIR" && cpack -G DEB >"$DIR/cpack.log" 2>&1) || {
  cat "$DIR/cpack.log" >&2
  echo "package: cpack failed" >&2
  exit 1
}
ls "$DIR"/vendaro_*_amd64.deb

#!/usr/bin/env bash
# Builds the program. The demo shop itself is served once the template engine stands.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/install-deps.sh
bash scripts/build.sh build
echo "Built $ROOT/build/vendaro.cgi"

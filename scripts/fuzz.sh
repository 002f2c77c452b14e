#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for a while:
#   scripts/fuzz.sh [SECONDS] [HARNESS...]
# SECONDS per harness (default 60); without names every fuzz/*_fuzz.cpp runs,
# one after the other, each with its dictionary fuzz/<harness>.dict when
# there is one. Corpora and crash files stay below build-fuzz/, which is not
# committed. A crash, sanitizer report or hang (over 5 s for one input)
# stops that harness and makes the script fail.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${VENDARO_FUZZ_BUILD:-$ROOT/build-fuzz}"
SECONDS_EACH="${1:-60}"
shift || true

CLANGXX="$(command -v clang++ || command -v clang++-14 || true)"
CLANG="$(command -v clang || command -v clang-14 || true)"
if [[ -z "$CLANGXX" || -z "$CLANG" ]]; then
  echo "clang is missing (scripts/install-deps.sh --tests installs it)" >&2
  exit 1
fi

# Inputs up to this size; templates and bodies need room, the rest little.
max_len() {
  case "$1" in
    template_fuzz|multipart_fuzz|inifile_fuzz) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$CLANG" -DCMAKE_CXX_COMPILER="$CLANGXX" \
  -DVENDARO_FUZZ=ON -DVENDARO_TESTS=OFF -DVENDARO_STATIC_CLIENT=OFF >/dev/null

if [[ $# -gt 0 ]]; then
  harnesses=("$@")
else
  harnesses=()
  for source in "$ROOT"/fuzz/*_fuzz.cpp; do harnesses+=("$(basename "$source" .cpp)"); done
fi
cmake --build "$BUILD" -j2 --target "${harnesses[@]}"

status=0
for harness in "${harnesses[@]}"; do
  corpus="$BUILD/corpus/$harness"
  artifacts="$BUILD/artifacts/$harness/"
  mkdir -p "$corpus" "$artifacts"
  dict=()
  [[ -f "$ROOT/fuzz/$harness.dict" ]] && dict=(-dict="$ROOT/fuzz/$harness.dict")
  echo "== $harness: ${SECONDS_EACH}s"
  seeds=()
  [[ -d "$ROOT/fuzz/seeds/$harness" ]] && seeds=("$ROOT/fuzz/seeds/$harness")
  if ! "$BUILD/fuzz/$harness" "$corpus" "${seeds[@]}" "${dict[@]}" -max_total_time="$SECONDS_EACH" -timeout=5 \
      -max_len="$(max_len "$harness")" -rss_limit_mb=4096 -artifact_prefix="$artifacts" \
      -print_final_stats=1 2>"$BUILD/$harness.log"; then
    echo "$harness FAILED: see $BUILD/$harness.log and $artifacts" >&2
    tail -n 40 "$BUILD/$harness.log" >&2
    status=1
  fi
done
exit $status

#!/usr/bin/env bash
# Builds the benchmarks in a Release tree (build-bench), runs every *_bench
# program found there and prints the ratios read from their JSON output:
#   NAME_Baseline/ARG beside NAME/ARG gives "NAME/ARG vs baseline",
#   a NAME run with several ARGs gives the time ratio of each ARG to the smallest.
# Medians of repeated runs are compared (CPU time), so a busy machine disturbs less.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build-bench"
REPETITIONS="${BENCH_REPETITIONS:-5}"

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVENDARO_BENCH=ON -DVENDARO_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j2

OUT="$BUILD/bench-results"
mkdir -p "$OUT"
rm -f "$OUT"/*.json
mapfile -t programs < <(find "$BUILD" -path "$OUT" -prune -o -type f -name '*_bench' -perm -u+x -print | sort)
if [ ${#programs[@]} -eq 0 ]; then
  echo "no benchmark programs in $BUILD" >&2
  exit 1
fi
for program in "${programs[@]}"; do
  name="$(basename "$program")"
  echo "== $name"
  "$program" --benchmark_repetitions="$REPETITIONS" --benchmark_report_aggregates_only=true \
    --benchmark_out="$OUT/$name.json" --benchmark_out_format=json
done

python3 - "$OUT" <<'PY'
import json, pathlib, re, sys

medians = {}
for path in sorted(pathlib.Path(sys.argv[1]).glob("*.json")):
    for run in json.loads(path.read_text())["benchmarks"]:
        if run.get("aggregate_name", "median") == "median":
            medians[run["run_name"]] = run["cpu_time"]

def split(name):
    family, _, arg = name.partition("/")
    return family, arg

print("\n== ratios (median CPU time)")
for name, time in sorted(medians.items()):
    family, arg = split(name)
    if family.endswith("_Baseline"):
        continue
    baseline = medians.get(family + "_Baseline" + ("/" + arg if arg else ""))
    if baseline:
        print(f"{name:32s} vs baseline: {time / baseline:6.2f}x")

families = {}
for name, time in medians.items():
    family, arg = split(name)
    if re.fullmatch(r"\d+", arg or ""):
        families.setdefault(family, []).append((int(arg), time))
for family, runs in sorted(families.items()):
    runs.sort()
    smallest, base_time = runs[0]
    for arg, time in runs[1:]:
        print(f"{family:32s} {arg // smallest}x input takes {time / base_time:6.2f}x time")
PY

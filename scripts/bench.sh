#!/usr/bin/env bash
# Builds and runs the benchmarks: the load of a full payload area, packing an
# updater, a full 1008-block upload against unitsim (paced and instant), and
# the machine's own stalls.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target core_bench upload_bench
build/bench/core_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
build/bench/upload_bench

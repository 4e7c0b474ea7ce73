#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time, from its seed corpus.
#   scripts/fuzz.sh [SECONDS_EACH]      (default 20: the smoke run of ./test.sh)
#   scripts/fuzz.sh --runs N [TARGET...] (N inputs each, however long it takes)
# New inputs go to build-fuzz/corpus/<target>, never into the seeds. A crash
# leaves its input in build-fuzz/findings/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
limit=(-max_total_time="${1:-20}")
targets=(hex_loader name_check protocol)
if [ "${1:-}" = --runs ]; then
  limit=(-runs="$2")
  shift 2
  [ $# -gt 0 ] && targets=("$@")
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

mkdir -p build-fuzz/findings
status=0
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "fuzz_$target: ${limit[*]}"
  if ! build-fuzz/tests/fuzz/fuzz_$target "${limit[@]}" -max_len=8192 \
      -artifact_prefix=build-fuzz/findings/$target- -print_final_stats=1 \
      "$corpus" tests/fuzz/corpus/$target >build-fuzz/fuzz_$target.log 2>&1; then
    echo "fuzz_$target FOUND A FAILURE: see build-fuzz/fuzz_$target.log and build-fuzz/findings/"
    tail -n 30 build-fuzz/fuzz_$target.log
    status=1
  else
    grep -E "stat::number_of_executed_units" build-fuzz/fuzz_$target.log || true
  fi
done
exit $status

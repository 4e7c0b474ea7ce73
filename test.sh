#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the suite under AddressSanitizer and UndefinedBehaviorSanitizer,
#   2. a short smoke run of each fuzz target,
#   3. the Windows build and a Wine prefix for it (MIRVAL_SKIP_WINDOWS=1 skips it),
#   4. the regular build's suite, whose summary closes the run: it holds the
#      Windows build's cases under Wine too (skipped, each with the reason,
#      when step 3 did not run).
set -euo pipefail
cd "$(dirname "$0")"

windows=1
[ "${MIRVAL_SKIP_WINDOWS:-0}" = 1 ] && windows=0
[ -x scripts/test-windows.sh ] || windows=0
MIRVAL_WINDOWS=$windows scripts/install-deps.sh

echo "== Sanitizer build (ASan + UBSan)"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j2

echo "== Fuzz smoke runs"
scripts/fuzz.sh "${MIRVAL_FUZZ_SECONDS:-20}"

if [ "$windows" = 1 ]; then
  echo "== Windows build and Wine prefix"
  scripts/test-windows.sh --prepare
else
  echo "== Windows build skipped: its cases show as skipped in the summary"
  export MIRVAL_SKIP_WINDOWS=1
fi

echo "== Regular build"
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default -j2

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests (also under AddressSanitizer),
# page tests and the end-to-end tests of the real program under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

echo "== unit tests (AddressSanitizer)"
cmake --preset asan >/dev/null
cmake --build build/asan -j "$jobs" --target unit_tests url_fields
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== build (e2e hosts) and unit tests"
cmake --preset e2e >/dev/null
cmake --build build/e2e -j "$jobs"
ctest --test-dir build/e2e --output-on-failure -j "$jobs"

echo "== fuzzing the argument and payload decoders (bounded)"
bash tests/fuzz/run.sh "${TAROVA_FUZZ_SECONDS:-60}" > build/fuzz.log 2>&1 || { tail -40 build/fuzz.log; exit 1; }
grep -E '^stat::number_of_executed_units' build/fuzz.log || true

if [ -f pages/package.json ] && grep -q '"test"' pages/package.json && [ -d pages/tests ]; then
  echo "== page tests"
  (cd pages && npm test --silent)
fi

if [ -d tests/e2e ] && [ -f tests/package.json ]; then
  echo "== end-to-end tests"
  (cd tests && TAROVA_BINARY="$PWD/../build/e2e/bin/tarova-didi" npm run --silent test:e2e)
fi

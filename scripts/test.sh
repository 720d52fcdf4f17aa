#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests (under AddressSanitizer and
# UndefinedBehaviorSanitizer), the display tests, page tests and the end-to-end tests of the real
# program under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Each stage says how long it took: CI has a time limit, and this shows where the time goes.
stage_name=""
stage_start=$SECONDS
stage() {
  [ -z "$stage_name" ] || echo "-- $stage_name: $((SECONDS - stage_start)) s (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  stage_name=$1
  stage_start=$SECONDS
  [ -z "$stage_name" ] || echo "== $stage_name"
}
trap 'stage ""' EXIT

stage "installing what is missing"
bash scripts/install-deps.sh

# The page tests and the fuzzing need no build of ours, and between them keep about one core busy
# (a browser mostly waiting on its pages, then one fuzzing process after a short compile): they run
# in the background beside the sanitized build, which is niced so that they keep their own pace and
# the build takes what they leave. Their output and times are shown once the build is done.
background_tests() {
  local start=$SECONDS
  if [ -f pages/package.json ] && grep -q '"test"' pages/package.json && [ -d pages/tests ]; then
    echo "== page tests"
    (cd pages && npm test --silent) || { echo "-- page tests FAILED"; return 1; }
    echo "-- page tests: $((SECONDS - start)) s"
  fi
  start=$SECONDS
  echo "== fuzzing the argument and payload decoders (bounded)"
  bash tests/fuzz/run.sh "${TAROVA_FUZZ_SECONDS:-60}" > build/fuzz.log 2>&1 || { tail -40 build/fuzz.log; return 1; }
  grep -E '^stat::number_of_executed_units' build/fuzz.log || true
  echo "-- fuzzing: $((SECONDS - start)) s"
}
mkdir -p build
background_tests > build/background-tests.log 2>&1 &
background=$!

# The unit tests are built once, sanitized; the e2e build below builds the program without them.
# Both builds compile their sources in unity groups (cmake/UnityGroups.cmake): a fresh build is
# much faster, an edit's rebuild slower, so the presets themselves leave it off.
# Both builds keep line tables only (-g1): sanitizer reports and crash stacks keep their files, lines
# and functions, and the compiler writes a fraction of the debug information (a fifth less compile time).
stage "unit tests: build (AddressSanitizer; page tests and fuzzing beside it)"
cmake --preset asan -DTAROVA_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 >/dev/null
nice -n 10 cmake --build build/asan -j "$jobs" --target unit_tests url_fields
stage "page tests and fuzzing: the rest of their time"
background_status=0
wait "$background" || background_status=$?
cat build/background-tests.log
[ "$background_status" -eq 0 ] || exit 1

stage "unit tests: run (AddressSanitizer)"
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build/asan --output-on-failure -j "$jobs"

stage "build (e2e hosts)"
cmake --preset e2e -DTAROVA_UNITY_BUILD=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build/e2e -j "$jobs" --target test_programs
stage "display tests, URL reference, library notices"
ctest --test-dir build/e2e --output-on-failure -j "$jobs"

if [ -d tests/e2e ] && [ -f tests/package.json ]; then
  stage "end-to-end tests"
  (cd tests && TAROVA_BINARY="$PWD/../build/e2e/bin/tarova-didi" npm run --silent test:e2e)
fi

#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on the current X display.
# Only what the program needs to run is built: the program itself (its pages and language files
# come with it) and its web extension. The tests and benchmarks are the test command's to build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)" --target tarova-didi tarova-webext
bash scripts/register-desktop.sh "$PWD/build/release/bin/tarova-didi" || true
exec build/release/bin/tarova-didi "$@"

#!/usr/bin/env bash
# Builds the program. Usage: scripts/build.sh [preset]   (release: the shipped hosts; e2e: the stand-in)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
cmake --preset "$preset" >/dev/null
cmake --build "build/$preset" -j "$(nproc)"

#!/usr/bin/env bash
# Builds the program. Usage: scripts/build.sh [preset]   (release: the shipped hosts; e2e: the stand-in)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
# A fresh clone has none of the pages' npm tools yet (and npm ci leaves its lock file in node_modules).
if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null || [ ! -x pages/node_modules/.bin/vite ] ||
  [ pages/package-lock.json -nt pages/node_modules/.package-lock.json ]; then
  echo "build.sh: installing what is missing first (scripts/install-deps.sh)"
  bash scripts/install-deps.sh
fi
cmake --preset "$preset" >/dev/null
cmake --build "build/$preset" -j "$(nproc)"

#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on the current X display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release
bash scripts/register-desktop.sh "$PWD/build/release/bin/tarova-didi" || true
exec build/release/bin/tarova-didi "$@"

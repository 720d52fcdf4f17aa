#!/usr/bin/env bash
# Runs the URL reference comparison: compare.sh PATH-TO-url_fields [GENERATED-COUNT]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ ! -d "$here/node_modules/whatwg-url" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi
exec node "$here/compare.mjs" "$@"

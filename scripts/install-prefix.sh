#!/usr/bin/env bash
# Installs a build as PREFIX/VERSION and points PREFIX/current at it (a relative link, switched
# in one rename), the layout the updater works in. Usage:
#   scripts/install-prefix.sh BUILD_DIR VERSION PREFIX
# The program to start is then PREFIX/current/bin/tarova-didi.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 BUILD_DIR VERSION PREFIX" >&2
  exit 2
fi
build=$1 version=$2 prefix=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$prefix"
"$here/stage-version.sh" "$build" "$version" "$prefix/$version"
ln -sfn "$version" "$prefix/.current-new"
mv -T "$prefix/.current-new" "$prefix/current"
echo "$prefix/current/bin/tarova-didi"

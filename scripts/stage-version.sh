#!/usr/bin/env bash
# Lays out one version folder of an install from a build, as the updater installs it:
#   DEST/VERSION                    the version, one line
#   DEST/bin/tarova-didi            the program
#   DEST/bin/_up_/src/langs/        the menus' language files, found beside the program
#   DEST/bin/webext/                the web-process extension, found beside the program
# Usage: scripts/stage-version.sh BUILD_DIR VERSION DEST [PROGRAM]   (DEST must not exist yet)
# PROGRAM, by default BUILD_DIR/bin/tarova-didi, is the file installed as bin/tarova-didi (the
# update tests stage bin/tarova-didi-next, a program of a higher version, this way).
set -euo pipefail
if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: $0 BUILD_DIR VERSION DEST [PROGRAM]" >&2
  exit 2
fi
build=$1 version=$2 dest=$3 program=${4:-$1/bin/tarova-didi}
if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z.-]+)?$ ]]; then
  echo "not a version: $version" >&2
  exit 2
fi
for part in "$program" "$build/bin/_up_/src/langs" "$build/bin/webext/libtarova-webext.so"; do
  if [ ! -e "$part" ]; then
    echo "missing in the build: $part" >&2
    exit 1
  fi
done
if [ -e "$dest" ]; then
  echo "already there: $dest" >&2
  exit 1
fi
mkdir -p "$dest/bin/_up_/src" "$dest/bin/webext"
install -m 0755 "$program" "$dest/bin/tarova-didi"
cp -R "$build/bin/_up_/src/langs" "$dest/bin/_up_/src/langs"
install -m 0644 "$build/bin/webext/libtarova-webext.so" "$dest/bin/webext/libtarova-webext.so"
printf '%s\n' "$version" >"$dest/VERSION"

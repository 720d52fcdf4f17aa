#!/usr/bin/env bash
# Builds a signed update package from a build: a .tar.gz of one version folder (members named
# relative to it, "./VERSION" at its root) and its minisign signature beside it.
# Usage: scripts/package.sh BUILD_DIR VERSION OUT_DIR SECRET_KEY_FILE [PROGRAM]
# (PROGRAM: the file packaged as bin/tarova-didi, by default BUILD_DIR/bin/tarova-didi.)
# Prints the package path, then the signature as the release document's "signature" (Base64 of
# the .minisig file). The secret key must be one without a password (minisign -G -W) or minisign
# asks for it; it is only read, never copied.
set -euo pipefail
if [ $# -lt 4 ] || [ $# -gt 5 ]; then
  echo "usage: $0 BUILD_DIR VERSION OUT_DIR SECRET_KEY_FILE [PROGRAM]" >&2
  exit 2
fi
build=$1 version=$2 out=$3 key=$4 program=${5:-$1/bin/tarova-didi}
here=$(cd "$(dirname "$0")" && pwd)
arch=$(uname -m)
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
"$here/stage-version.sh" "$build" "$version" "$staging/folder" "$program"
mkdir -p "$out"
package="$out/tarova-didi-$version-linux-$arch.tar.gz"
tar --owner=0 --group=0 --numeric-owner --sort=name -C "$staging/folder" -czf "$package" .
minisign -S -s "$key" -m "$package" -x "$package.minisig" \
  -t "tarova-didi $version linux-$arch" >/dev/null
echo "$package"
base64 -w0 "$package.minisig"
echo

#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=(
  build-essential cmake pkg-config ninja-build clang-format clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libcurl4-openssl-dev nlohmann-json3-dev
  libbrotli-dev libsodium-dev libarchive-dev libpng-dev libxtst-dev libxrandr-dev libxext-dev libxdamage-dev libx11-dev libdbusmenu-glib-dev
  libgtest-dev libgmock-dev
  xvfb xdotool xclip x11-utils x11-xserver-utils xauth dbus dbus-x11 imagemagick
  # A real window manager for the e2e tests: close requests come from it, as on a desktop.
  openbox wmctrl
  # An XEmbed system tray for the tray's fallback icon.
  trayer
  # The accessibility bus and its client library: the e2e tests read what a dialog says through it.
  at-spi2-core libatspi2.0-dev
  xserver-xorg-core xserver-xorg-video-dummy
  chromium minisign python3 openssl xdg-utils
  # The page font has no Han characters: Japanese and Chinese page texts take them from this one.
  fonts-noto-cjk
)

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

command -v npm >/dev/null || { echo "npm is missing: install Node.js 20 with npm" >&2; exit 1; }

# `npm ci` wipes node_modules and fetches it all again, minutes on every run. After it succeeds, a
# stamp inside node_modules records which lock file (and which Node, for native modules) it came
# from; the next run installs only when that differs. `npm ci` deletes node_modules first, so an
# interrupted install leaves no stamp and is done again.
npm_stamp() {
  printf '%s node %s\n' "$(sha256sum "$1/package-lock.json" | cut -d' ' -f1)" "$(node --version)"
}
npm_install_if_changed() {
  local dir=$1 stamp=$1/node_modules/.installed-from-lock
  [ -f "$dir/package-lock.json" ] || return 0
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(npm_stamp "$dir")" ]; then
    echo "install-deps: $dir/node_modules is up to date with its package-lock.json"
    return 0
  fi
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  npm_stamp "$dir" >"$stamp"
}
npm_install_if_changed pages
npm_install_if_changed tests/url-reference
npm_install_if_changed tests

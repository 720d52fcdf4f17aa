#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=(
  build-essential cmake pkg-config ninja-build clang-format clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libcurl4-openssl-dev nlohmann-json3-dev
  libbrotli-dev libsodium-dev libarchive-dev libpng-dev libxtst-dev libxrandr-dev libxext-dev libx11-dev libdbusmenu-glib-dev
  libgtest-dev libgmock-dev
  xvfb xdotool xclip x11-utils x11-xserver-utils xauth dbus dbus-x11 imagemagick
  # A real window manager for the e2e tests: close requests come from it, as on a desktop.
  openbox wmctrl
  # An XEmbed system tray for the tray's fallback icon.
  trayer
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
if [ -f pages/package-lock.json ]; then
  (cd pages && npm ci --no-audit --no-fund --loglevel=error)
fi
if [ -f tests/url-reference/package-lock.json ]; then
  (cd tests/url-reference && npm ci --no-audit --no-fund --loglevel=error)
fi
if [ -f tests/package-lock.json ]; then
  (cd tests && npm ci --no-audit --no-fund --loglevel=error)
fi

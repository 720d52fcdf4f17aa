#!/usr/bin/env bash
# Makes the program the handler of tarova-didi: links for this user.
set -euo pipefail
exe=${1:?path of the program}
apps=${XDG_DATA_HOME:-$HOME/.local/share}/applications
mkdir -p "$apps"
cat > "$apps/tarova-didi.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Tarova Didi
Exec="$exe" %u
Terminal=false
Categories=Office;Utility;
MimeType=x-scheme-handler/tarova-didi;
DESKTOP
command -v xdg-mime >/dev/null && xdg-mime default tarova-didi.desktop x-scheme-handler/tarova-didi || true

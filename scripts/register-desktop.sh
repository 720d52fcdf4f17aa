#!/usr/bin/env bash
# Registers the program with the desktop for this user: its icon in the hicolor theme, a desktop
# entry that names that icon, and the entry as the handler of tarova-didi links.
set -euo pipefail
exe=${1:?path of the program}
here=$(cd "$(dirname "$0")" && pwd)
icons=$here/../config/icons
data=${XDG_DATA_HOME:-$HOME/.local/share}
apps=$data/applications
hicolor=$data/icons/hicolor

case $exe in
  *$'\n'* | *$'\r'*)
    echo "the program's path has a line break: $exe" >&2
    exit 2
    ;;
esac
# Inside the quotes of Exec, " ` $ and \ stand for themselves only after a backslash, and the
# file's own string escaping then doubles every backslash; %% is a literal %.
quoted=$(printf '%s' "$exe" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')

# One picture a size; the names are those of config/icons.
for pair in 32x32:32x32.png 128x128:128x128.png 256x256:128x128@2x.png 512x512:icon.png; do
  size=${pair%%:*}
  mkdir -p "$hicolor/$size/apps"
  install -m 0644 "$icons/${pair#*:}" "$hicolor/$size/apps/tarova-didi.png"
done
# Desktops that keep an icon cache look again once the theme folder has changed.
touch "$hicolor"
if [ -f "$hicolor/index.theme" ] && command -v gtk-update-icon-cache >/dev/null; then
  gtk-update-icon-cache -q -t "$hicolor" || true
fi

mkdir -p "$apps"
cat > "$apps/tarova-didi.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Tarova Didi
Icon=tarova-didi
Exec="$quoted" %u
Terminal=false
Categories=Office;Utility;
MimeType=x-scheme-handler/tarova-didi;
DESKTOP
command -v xdg-mime >/dev/null && xdg-mime default tarova-didi.desktop x-scheme-handler/tarova-didi || true

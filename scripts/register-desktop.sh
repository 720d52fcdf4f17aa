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
# A path of plain characters goes into Exec as it stands: the generic xdg-open, used on every
# desktop that it does not recognise, splits Exec at blanks and takes no quotes or escapes, so
# only a bare path starts there. A path with a character that the desktop-entry rules reserve is
# quoted as they say: inside the quotes " ` $ and \ take a backslash, which the file's own
# string escaping then doubles; %% is a literal % either way.
needs_quotes() {
  local c
  for c in ' ' $'\t' '"' "'" '\' '>' '<' '~' '|' '&' ';' '$' '*' '?' '#' '`' '=' '(' ')'; do
    case $1 in *"$c"*) return 0 ;; esac
  done
  return 1
}
if needs_quotes "$exe"; then
  command=\"$(printf '%s' "$exe" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')\"
else
  command=$(printf '%s' "$exe" | sed -e 's/%/%%/g')
fi
if [ "$command" != "$exe" ]; then
  echo "the program's path has characters that a desktop entry must quote or escape: $exe" >&2
  echo "desktops that read the entry themselves start it, but xdg-open outside a recognised desktop" \
    "(XDG_CURRENT_DESKTOP unset or unknown) cannot, and the links it opens are lost;" \
    "register the program from a path without them to have links arrive there too" >&2
fi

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
Exec=$command %u
Terminal=false
Categories=Office;Utility;
MimeType=x-scheme-handler/tarova-didi;
DESKTOP
command -v xdg-mime >/dev/null && xdg-mime default tarova-didi.desktop x-scheme-handler/tarova-didi || true

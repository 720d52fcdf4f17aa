#!/bin/sh
# The framework (src/platform) stands on its own: none of its files includes a header from outside
# it, names the program or its identifier, or holds one of the program's event names. Prints each
# place that does and fails; the framework's own prefixes (GObject data keys, the web extension's
# message, build target names) are not the program's name and pass.
# Usage: tests/boundary/check.sh [REPO]   (default: the repository around this script)
set -eu

repo="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
framework="$repo/src/platform"
[ -d "$framework" ] || { echo "no framework folder at $framework" >&2; exit 2; }
failures=$(mktemp)
trap 'rm -f "$failures"' EXIT
fail() { printf '%s\n' "$*" >> "$failures"; }

# Includes: a quoted one must name a file of the framework (its public headers, its own folder by
# "platform/...", its folders gtk/ and x11/, or beside the including file); an angle one must not
# name a file of the program.
find "$framework" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) |
  sort | while IFS= read -r file; do
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*\(["<][^">]*[">]\).*/\1/p' "$file" |
      while IFS= read -r spec; do
        name=$(printf '%s' "$spec" | cut -c2- | sed 's/.$//')
        case "$spec" in
          \"*)
            found=
            for candidate in "$framework/include/$name" "$framework/${name#platform/}" \
              "$framework/$name" "$(dirname "$file")/$name"; do
              case "$candidate" in "$framework"/*) ;; *) continue ;; esac
              [ -f "$candidate" ] && { found=1; break; }
            done
            [ -n "$found" ] || fail "${file#"$repo"/}: includes $spec from outside the framework"
            ;;
          *)
            for candidate in "$repo/src/$name" "$repo/config/$name" "$repo/$name"; do
              case "$candidate" in "$framework"/*) continue ;; esac
              if [ -f "$candidate" ]; then
                fail "${file#"$repo"/}: includes $spec of the program"
                break
              fi
            done
            ;;
        esac
      done
  done

# The program's identifier and its name in any spelling ("Tarova Didi", "tarova-didi",
# "tarovadidi", "TAROVA_DIDI"), taken from the identifier itself.
identifier=$(sed -n 's/.*kIdentifier = "\([^"]*\)".*/\1/p' "$repo/config/context.hpp")
[ -n "$identifier" ] || { echo "no identifier in config/context.hpp" >&2; exit 2; }
name_pattern=$(printf '%s' "${identifier##*.}" | sed 's/[-_]/[-_ .]?/g')
identifier_pattern=$(printf '%s' "$identifier" | sed 's/[.]/[.]/g')
grep -rniE -- "$identifier_pattern|$name_pattern" "$framework" |
  sed "s|^$repo/||; s|\$| (names the program)|" >> "$failures" || true

# The program's event names, as string literals in any quotes.
events="$repo/src/events/event_forms.hpp"
[ -f "$events" ] || { echo "no event forms at $events" >&2; exit 2; }
sed -n 's/.*std::string_view k[A-Za-z0-9]* = "\([^"]*\)".*/\1/p' "$events" | while IFS= read -r event; do
  quoted=$(printf '%s' "$event" | sed 's/[][\.*^$/]/\\&/g')
  grep -rn -- "[\"'\`]$quoted[\"'\`]" "$framework" |
    sed "s|^$repo/||; s|\$| (holds the program's event \"$event\")|" >> "$failures" || true
done

if [ -s "$failures" ]; then
  echo "The framework in src/platform reaches into the program:" >&2
  cat "$failures" >&2
  exit 1
fi
echo "framework boundary: src/platform stands on its own"

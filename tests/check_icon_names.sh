#!/usr/bin/env bash
# Fails when the code names an icon by a literal that has no file in the icon set: such an
# icon would be drawn empty.
set -euo pipefail
src=${1:?usage: check_icon_names.sh APP_DIR ICONS_DIR}
icons=${2:?usage: check_icon_names.sh APP_DIR ICONS_DIR}
missing=0
while read -r name; do
  if [ ! -f "$icons/$name.svg" ]; then
    echo "missing icon: $name (no $icons/$name.svg)"
    missing=1
  fi
done < <(grep -rhoE 'AppIcons::[a-zA-Z]+\(QStringLiteral\("[a-z0-9_]+"\)' "$src" \
  --include='*.cpp' --include='*.h' | sed -E 's/.*\("([a-z0-9_]+)"\)/\1/' | sort -u)
[ "$missing" = 0 ] && echo "every icon named in the code has its file"
exit "$missing"

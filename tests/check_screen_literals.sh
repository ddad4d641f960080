#!/usr/bin/env bash
# Fails when a screen file writes a font size or a colour of its own: they come from the
# theme's tokens (AppTextSize, AppColors, the palette).
set -euo pipefail
dir=${1:?usage: check_screen_literals.sh SCREENS_DIR}
pattern='AppText::inter\( *[0-9]|AppText::(display|overline|editorial)\([^,;]*, *[0-9]'
pattern+='|withSize\( *[0-9]|setPixelSize\( *[0-9]|setPointSizeF?\( *[0-9]|font-size: *[0-9]'
pattern+='|QColor\( *[0-9]|QColor::fromRgba?\( *(0x|[0-9])|#[0-9a-fA-F]{6}([0-9a-fA-F]{2})?\b'
if grep -rnE "$pattern" "$dir" --include='*.cpp' --include='*.h'; then
  echo "Font sizes and colours belong to the theme's tokens (app/theme)." >&2
  exit 1
fi

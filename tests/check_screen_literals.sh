#!/usr/bin/env bash
# Fails when a screen, a shared widget or the toolkit layer writes a font size, a colour or a
# style-sheet size of its own: they come from the theme's tokens (AppTextSize, AppColors,
# AppMetrics, the palette). The theme's own files define the tokens and are not checked.
set -euo pipefail
app=${1:?usage: check_screen_literals.sh APP_DIR}
dirs=("$app/screens" "$app/widgets" "$app/ui")

pattern='AppText::inter\( *[0-9]|AppText::(display|overline|editorial)\([^,;]*, *[0-9]'
pattern+='|withSize\( *[0-9]|setPixelSize\( *[0-9]|setPointSizeF?\( *[0-9]|font-size: *[0-9]'
pattern+='|\.size *= *[0-9]'
pattern+='|QColor\( *[0-9]|QColor::fromRgba?\( *(0x|[0-9])|#[0-9a-fA-F]{6}([0-9a-fA-F]{2})?\b'

# A number written before "px" inside a string literal (after an odd number of quotes on its
# line). "%2px" takes its number from arg() and "@space8@px" is a token of the theme's sheet;
# digits ending a name ("a12px", "x.5px") are no size.
px='^([^"]*"[^"]*")*[^"]*"([^"]*[^"A-Za-z0-9_%@.])?([0-9]+(\.[0-9]+)?|\.[0-9]+)px([^A-Za-z0-9_]|$)'

status=0
if grep -rnE "$pattern" "${dirs[@]}" --include='*.cpp' --include='*.h'; then
  echo "Font sizes and colours belong to the theme's tokens (app/theme: AppTextSize, AppColors," \
    "the palette)." >&2
  status=1
fi
if grep -rnE "$px" "${dirs[@]}" --include='*.cpp' --include='*.h'; then
  echo "Sizes in style sheets come from AppMetrics, formatted into the string" \
    "(\"%1px\" with .arg(AppMetrics::...))." >&2
  status=1
fi
exit "$status"

#!/usr/bin/env bash
# Draws the product's artwork: the application icon in every size the build and Windows want,
# and the logo that the local page shows on its dark background. The results are committed;
# run this again only when the drawing changes. Needs Debian's ImageMagick 6 and DejaVu fonts.
set -euo pipefail
cd "$(dirname "$0")/.."

convert=/usr/bin/convert
azul='#2563eb'
claro='#e2e8f0'
trabajo=$(mktemp -d)
trap 'rm -rf "$trabajo"' EXIT

# The mark, drawn once at 1024 pixels so that every smaller size is a clean reduction of it:
# a blue rounded square holding an M in the page's light text colour.
$convert -size 1024x1024 xc:none \
  -fill "$azul" -draw "roundrectangle 48,48 975,975 210,210" \
  -fill none -stroke "$claro" -strokewidth 112 \
  -draw "stroke-linecap round stroke-linejoin round polyline 300,726 300,318 512,560 724,318 724,726" \
  "$trabajo/marca.png"

reducir() { # size, output
  $convert "$trabajo/marca.png" -filter Lanczos -resize "$1x$1" -strip "PNG32:$2"
}
reducir 32 icons/32x32.png
reducir 128 icons/128x128.png
reducir 256 'icons/128x128@2x.png'

# Each size of the program icon is reduced from the large drawing on its own, 32 bits each.
piezas=()
for t in 16 24 32 48 64 256; do
  reducir "$t" "$trabajo/icono-$t.png"
  piezas+=("$trabajo/icono-$t.png")
done
$convert "${piezas[@]}" icons/icon.ico

# The logo for dark backgrounds: the mark over the name, "Morvela" in the light text colour and
# "Lite" in the blue, on a transparent canvas kept to a 256-colour palette whose entries carry
# their own alpha, so that the edges stay smooth over any dark background.
$convert -size 602x500 xc:none \
  \( "$trabajo/marca.png" -filter Lanczos -resize 200x200 \) -gravity north -geometry +0+24 -composite \
  -font DejaVu-Sans-Bold -fill "$claro" -pointsize 104 -annotate +0+236 'Morvela' \
  -font DejaVu-Sans-Bold -fill "$azul" -kerning 18 -pointsize 62 -annotate +0+374 'Lite' \
  -strip -type PaletteAlpha -define png:bit-depth=8 "PNG:ui/logo-oscuro.png"

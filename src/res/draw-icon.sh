#!/bin/sh
# Draws the programs' icon, vardello.ico, with ImageMagick: a sealed letter
# in white on a blue tile, with the register's two colour marks (yellow for
# outgoing, light green for today) along its foot. The icon holds the sizes
# Windows asks for in its lists, captions and large views: 16, 24, 32, 48 and
# 256 pixels. Run it from anywhere after changing the drawing; the result is
# kept in the tree beside this script, so builds need no ImageMagick.
#
# Usage: src/res/draw-icon.sh [OUTPUT.ico]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/vardello.ico}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The drawing, on a 256-pixel canvas.
convert -size 256x256 xc:none \
  -fill '#1d5c96' -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill white -draw 'roundrectangle 36,62 219,180 10,10' \
  -fill none -stroke '#1d5c96' -strokewidth 12 \
  -draw 'stroke-linecap round stroke-linejoin round polyline 46,74 128,140 209,74' \
  -stroke none -fill '#f2d20f' -draw 'roundrectangle 36,196 120,226 8,8' \
  -fill '#8fe07a' -draw 'roundrectangle 136,196 219,226 8,8' \
  -depth 8 "$work/256.png"
for size in 48 32 24 16; do
  convert "$work/256.png" -filter Lanczos -resize "${size}x${size}" -depth 8 "$work/$size.png"
done
convert "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/256.png" "$out"
echo "draw-icon: wrote $out"

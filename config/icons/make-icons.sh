#!/usr/bin/env bash
# Redraws the product mark (white "W" on a rounded blue square) and the packaging icons made from it.
# The outputs are committed; run this only when the mark changes.
set -euo pipefail
cd "$(dirname "$0")"

draw() {  # draw SIZE OUT
  local s=$1 r=$(($1 * 7 / 32)) font=$(($1 * 22 / 32))
  convert -size "${s}x${s}" xc:none -fill '#2f6fde' -draw "roundrectangle 0,0 $((s - 1)),$((s - 1)) $r,$r" \
    -fill white -font DejaVu-Sans-Bold -pointsize "$font" -gravity center -annotate +0+$((s / 32)) W \
    -depth 8 -strip -define png:color-type=6 "$2"
}

draw 32 32x32.png
draw 128 128x128.png
draw 256 128x128@2x.png
# The raw pixels the program embeds as its default window icon: 32 x 32 RGBA, rows top to bottom.
convert 32x32.png -depth 8 rgba:32x32.rgba
convert 128x128.png -define icon:auto-resize=48,32,16 icon.ico

# ICNS: "icns", total length, then one PNG entry per size ("ic07" 128 px, "ic08" 256 px); lengths big-endian.
be32() { printf "\\x$(printf %02x $(($1 >> 24 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 & 255)))"; }
a=$(stat -c %s 128x128.png) b=$(stat -c %s 128x128@2x.png)
{
  printf icns; be32 $((8 + 8 + a + 8 + b))
  printf ic07; be32 $((8 + a)); cat 128x128.png
  printf ic08; be32 $((8 + b)); cat 128x128@2x.png
} >icon.icns

#!/usr/bin/env bash
# Renders icons/ostrel.svg into every application icon, and into the tray's pictures
# (icons/tray/<tone>-<size>.rgba, compiled in by cmake/embed.cmake): the application's own picture
# ("plain", also the window's icon at 16 pixels) and one per verdict tone, the eye in the tone's
# colour, the page's own (the --tone-* colours of ui/src/style.css), and struck through when
# nothing is watched, so that the tone does not rest on colour alone. The tray pictures come in
# the sizes trays draw, HiDPI ones included, as RGBA, 8 bits per channel, straight alpha, rows
# from the top. The outputs are committed; run this again after changing the picture or a tone.
# Needs rsvg-convert (librsvg2-bin), ImageMagick's convert and png2icns (icnsutils).
set -euo pipefail
cd "$(dirname "$0")/.."

svg=icons/ostrel.svg
own_colour='#4f7cff'
tray_sizes=(16 22 24 32 48 64)
strike='<line x1="92" y1="420" x2="420" y2="92" stroke="#f87171" stroke-width="44" stroke-linecap="round"/>'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() { rsvg-convert --width "$2" --height "$2" --keep-aspect-ratio "$1" --output "$3"; }

for size in 16 24 32 48 64 128 256 512; do render "$svg" "$size" "$work/$size.png"; done
cp "$work/32.png" icons/32x32.png
cp "$work/128.png" icons/128x128.png
cp "$work/256.png" icons/128x128@2x.png
# Windows: the six sizes of the program's icon group.
convert "$work"/{16,24,32,48,64,256}.png -define png:exclude-chunks=date,time icons/icon.ico
# macOS: the sizes png2icns can store.
png2icns icons/icon.icns "$work"/{16,32,48,128,256,512}.png >/dev/null

# "tone colour" lines: the picture's own, then the page's tones.
tones=$( { echo "plain $own_colour"; sed -nE 's/^ *--tone-([a-z]+): *(#[0-9a-fA-F]{6});.*/\1 \2/p' ui/src/style.css; })
[ "$(wc -l <<<"$tones")" -eq 5 ] || { echo "render-icons: expected four --tone-* colours in ui/src/style.css" >&2; exit 1; }

rm -rf icons/tray && mkdir -p icons/tray
while read -r tone colour; do
  extra=""
  [ "$tone" = danger ] && extra=$strike
  sed -e "s/${own_colour}/${colour}/g" -e "s|</svg>|${extra}</svg>|" "$svg" >"$work/$tone.svg"
  for size in "${tray_sizes[@]}"; do
    render "$work/$tone.svg" "$size" "$work/$tone-$size.png"
    convert "$work/$tone-$size.png" -depth 8 rgba:"icons/tray/$tone-$size.rgba"
    bytes=$(stat -c %s "icons/tray/$tone-$size.rgba")
    [ "$bytes" -eq $((size * size * 4)) ] || { echo "render-icons: $tone $size: got $bytes bytes" >&2; exit 1; }
  done
done <<<"$tones"

echo "render-icons: wrote icons/32x32.png 128x128.png 128x128@2x.png icon.ico icon.icns and icons/tray/"
